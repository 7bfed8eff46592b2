// SHA-256 through OpenSSL's EVP interface, which picks the processor's SHA extensions where it
// has them. A package file's SHA-256 is what ties it to the publisher's signed statement; its
// CRC-32 only guards against damage.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/platform.h"

namespace lwp {

using Sha256Digest = std::array<uint8_t, 32>;

// A running SHA-256: bytes are added as they arrive, the digest taken once at the end.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  // False once any step of the digest failed (no memory, no SHA-256 in the library); a failed
  // digest never matches anything.
  bool ok() const { return ok_; }
  void Add(const void* bytes, size_t count);
  std::optional<Sha256Digest> Finish();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
  bool ok_ = false;
};

std::optional<Sha256Digest> Sha256Of(std::string_view bytes);

// What a file is by content: its size and SHA-256.
struct FileDigest {
  uint64_t size = 0;
  Sha256Digest sha256{};
  friend bool operator==(const FileDigest&, const FileDigest&) = default;
};

inline FileDigest DigestOfBytes(std::string_view bytes, const Sha256Digest& sha) {
  return {bytes.size(), sha};
}

// The size and SHA-256 of the whole of `file`, read from its start in blocks through the handle
// itself (its position ends at the end), and its CRC-32 in the same pass when `crc` is given:
// each block is checked both ways while it is in the reading core's cache, so a signed file is
// read once. Nothing when a read fails.
std::optional<FileDigest> HandleDigest(Handle& file, uint32_t* crc = nullptr);

// 64 lower-case hexadecimal digits, and back (either case; nothing for any other text).
std::string Sha256Hex(const Sha256Digest& digest);
std::optional<Sha256Digest> ParseSha256Hex(std::string_view text);

}  // namespace lwp
