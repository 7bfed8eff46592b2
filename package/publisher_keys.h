// The publisher's Ed25519 public keys this program is built with: the key the publisher signs
// with and an offline backup that takes over when the first is lost or leaked. They come from
// the build setting LWP_PUBLISHER_KEYS (a file naming both); with none pinned the program
// accepts packages as before, unsigned, and logs that it does.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "package/statement.h"

namespace lwp {

struct PublisherKey {
  std::array<uint8_t, 32> raw{};  // the Ed25519 public key as RFC 8032 writes it
  friend bool operator==(const PublisherKey&, const PublisherKey&) = default;
};

struct PinnedKeys {
  std::optional<PublisherKey> primary;  // in use
  std::optional<PublisherKey> backup;   // kept offline; signing with it retires the primary
  bool any() const { return primary || backup; }
};

// The keys of this build, defined in a source the build writes from LWP_PUBLISHER_KEYS (each
// program links the keys it is meant to trust; the tests' programs none, or the test keys).
const PinnedKeys& BuiltInPublisherKeys();

// The first 8 bytes of the SHA-256 of the raw key: what a statement names its key by.
KeyId KeyIdOf(const PublisherKey& key);

// Whether `signature` is the key's Ed25519 signature of exactly `message` (OpenSSL,
// EVP_PKEY_ED25519 and EVP_DigestVerify).
bool VerifyEd25519(const PublisherKey& key, const Ed25519Signature& signature,
                   std::string_view message);

// 64 hexadecimal digits (either case); nothing for any other text.
std::optional<PublisherKey> ParsePublisherKeyHex(std::string_view text);

}  // namespace lwp
