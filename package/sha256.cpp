/*
 * Computes SHA-256 over memory or an open file and converts digests to and from hex. A failure at
 * any step clears ok_, later additions then do nothing, and Finish answers nothing, so callers
 * need only check the final result.
 */
#include "package/sha256.h"

#include <openssl/evp.h>

#include <vector>

#include "package/crc32.h"
#include "package/handle_crc.h"
#include "platform/files.h"
#include "text/hex.h"

namespace lwp {

struct Sha256::Context {
  EVP_MD_CTX* md = nullptr;
  ~Context() { EVP_MD_CTX_free(md); }
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
  context_->md = EVP_MD_CTX_new();
  ok_ = context_->md && EVP_DigestInit_ex(context_->md, EVP_sha256(), nullptr) == 1;
}

Sha256::~Sha256() = default;

void Sha256::Add(const void* bytes, size_t count) {
  // Empty pieces are skipped, so a null pointer with count 0 never reaches OpenSSL; with no bytes
  // added, Finish still gives the digest of empty input.
  if (ok_ && count)
    ok_ = EVP_DigestUpdate(context_->md, bytes, count) == 1;
}

std::optional<Sha256Digest> Sha256::Finish() {
  Sha256Digest digest{};
  unsigned int length = 0;
  if (!ok_ || EVP_DigestFinal_ex(context_->md, digest.data(), &length) != 1 ||
      length != digest.size())
    return std::nullopt;
  // With ok_ cleared, a second Finish answers nothing instead of touching the finalised context.
  ok_ = false;  // a context is finished once
  return digest;
}

std::optional<Sha256Digest> Sha256Of(std::string_view bytes) {
  Sha256 sha;
  sha.Add(bytes.data(), bytes.size());
  return sha.Finish();
}

std::optional<FileDigest> HandleDigest(Handle& file, uint32_t* crc) {
  if (!file.SeekFromStart(0))
    return std::nullopt;
  // The CRC's block size: a block is hashed while it is still in the reading core's cache.
  std::vector<uint8_t> block(kCrcBlockBytes);
  Sha256 sha;
  uint64_t size = 0;
  uint32_t blocksCrc = 0;
  for (;;) {
    Result<uint32_t> got = file.ReadInto(block.data(), uint32_t(block.size()));
    if (!got)
      return std::nullopt;
    if (*got == 0)
      break;
    sha.Add(block.data(), *got);
    if (crc)
      blocksCrc = Crc32Update(blocksCrc, block.data(), *got);
    // Counts the bytes really read, so the size and the digest describe the same data.
    size += *got;
  }
  std::optional<Sha256Digest> digest = sha.Finish();
  if (!digest)
    return std::nullopt;
  // Written only on success; after a failure the caller's value is unchanged.
  if (crc)
    *crc = blocksCrc;
  return FileDigest{size, *digest};
}

std::string Sha256Hex(const Sha256Digest& digest) {
  return LowerHex(digest.data(), digest.size());
}

std::optional<Sha256Digest> ParseSha256Hex(std::string_view text) {
  Sha256Digest digest{};
  if (text.size() != 2 * digest.size())
    return std::nullopt;
  for (size_t i = 0; i < digest.size(); ++i) {
    const int high = HexDigitValue(text[2 * i]), low = HexDigitValue(text[2 * i + 1]);
    if (high < 0 || low < 0)
      return std::nullopt;
    // The first digit is the high half: "a7" gives 10 << 4 | 7 = 167.
    digest[i] = uint8_t(high << 4 | low);
  }
  return digest;
}

}  // namespace lwp
