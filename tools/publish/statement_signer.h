// The publisher's side of package statements (package/statement.h): making a key pair and
// signing a statement with the private key. The program only ever verifies.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "package/publisher_keys.h"
#include "package/statement.h"

namespace lwp {

// Writes DIR/publisher.key (the Ed25519 private key, PEM PKCS#8, mode 0600, never overwritten)
// and DIR/publisher.pub (the public key: one line of 64 hexadecimal digits, what the build's
// LWP_PUBLISHER_KEYS file lists). False with the reason in `error`.
bool NewPublisherKey(const std::string& dir, std::string* error);

// The public key of a private key file; nothing when it is not an Ed25519 private key.
std::optional<PublisherKey> PublicKeyOf(const std::string& keyFile, std::string* error);

// The stored statement: `statement` with its key id set to the file's key, signed with it.
std::optional<std::string> SignStatement(PackageStatement statement, const std::string& keyFile,
                                         std::string* error);

// The size and SHA-256 of a file on the publisher's disk.
std::optional<FileDigest> DigestOfFile(const std::string& path);

// A stored statement as text for a person: whether its signature is good for the key it names
// (no pinned keys here: the key is taken as the statement says), then the signed text.
std::optional<std::string> ShowStatement(const std::string& path, std::string* error);

}  // namespace lwp
