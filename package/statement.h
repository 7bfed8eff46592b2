// The package statement: what the publisher vouches for, signed with the publisher's Ed25519 key
// and published beside the remote manifest (config.sig next to config.xml). It names the exact
// bytes of both manifests and of every package file by size and SHA-256, so no mirror, redirect
// or planted file can pass for the publisher's.
//
// Stored form, ASCII, every line ended by one LF (no CR, single spaces, decimal numbers without
// sign or leading zero, hexadecimal in lower case):
//
//   signature <128 hex: Ed25519 over every byte after this line>
//   localwinpe statement 1
//   key <16 hex: the signing key's id, KeyId()>
//   serial <1 ... 2^63-1, higher for every statement the key signs>
//   issued <Unix seconds, UTC>
//   expires <Unix seconds, UTC, after issued>
//   remote <size> <sha256>             config.xml as served
//   local <size> <sha256>              localwinpe.xml as served
//   file <size> <sha256> <name>        once per package file, names UTF-8, unique ignoring case
//   end
//
// Nothing may follow "end". The signature line is split off by its fixed length and checked
// over the rest before any of it is read (statement_trust.h); ParseStatementBody reads only
// bytes that passed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "package/sha256.h"

namespace lwp {

inline constexpr uint32_t kStatementVersion = 1;
// No real statement comes near this: a larger one is refused before it is read.
inline constexpr size_t kMaxStatementBytes = 256 * 1024;
inline constexpr size_t kMaxStatementFiles = 1000;
inline constexpr size_t kMaxStatementNameBytes = 259;

using KeyId = std::array<uint8_t, 8>;
using Ed25519Signature = std::array<uint8_t, 64>;

struct StatementFile {
  std::string name;  // UTF-8, as the manifest's PATH names it after \WINPE\ (case may differ)
  FileDigest digest;
  friend bool operator==(const StatementFile&, const StatementFile&) = default;
};

struct PackageStatement {
  uint32_t version = kStatementVersion;
  KeyId key{};
  uint64_t serial = 0;
  int64_t issued = 0;
  int64_t expires = 0;
  FileDigest remoteManifest;  // config.xml
  FileDigest localManifest;   // localwinpe.xml
  std::vector<StatementFile> files;
  friend bool operator==(const PackageStatement&, const PackageStatement&) = default;

  // The entry for a package file name, compared as Windows compares names (ASCII letters without
  // regard to case); null when the statement does not cover it.
  const StatementFile* Find(std::u16string_view name) const;
};

// The signed text of a statement (what the signature covers). Answers nothing for a statement
// the reader would refuse (a name it could not read back, a time or count out of range), so
// the writer never publishes what no program accepts.
std::optional<std::string> WriteStatementBody(const PackageStatement& statement);
// The strict reader of that text; nothing for any deviation from the form above.
std::optional<PackageStatement> ParseStatementBody(std::string_view body);

// A stored statement: the signature line and the signed text, split by the line's fixed length.
struct SignedStatement {
  Ed25519Signature signature{};
  std::string_view body;  // into the bytes given
};
inline constexpr size_t kSignatureLineBytes = 10 + 128 + 1;  // "signature " 128 hex LF
std::optional<SignedStatement> SplitSignedStatement(std::string_view bytes);
std::string JoinSignedStatement(const Ed25519Signature& signature, std::string_view body);

std::string KeyIdHex(const KeyId& id);

}  // namespace lwp
