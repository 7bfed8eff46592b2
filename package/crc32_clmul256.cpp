// CRC-32 by folding 32-byte pairs of chunks with VPCLMULQDQ on 256-bit registers (AVX2): the
// same folds as the 16-byte form, two chunks per instruction, four registers side by side.
#include "package/crc32.h"
#include "package/crc32_fold.h"

namespace lwp {

#if LWP_CRC32_CLMUL

namespace {

using namespace crc32_fold;

// Each 128-bit lane of a register folds onto the same lane 128 bytes later inside the loop,
// and 32 bytes later when the registers are merged.
inline constexpr FoldPair kFold1024 = FoldOver(1024);
inline constexpr FoldPair kFold256 = FoldOver(256);

#define LWP_WIDE_TARGET __attribute__((target("avx2,vpclmulqdq,pclmul,sse4.1")))

LWP_WIDE_TARGET inline __m256i LoadWide(const uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

LWP_WIDE_TARGET inline __m256i WideConstants(const FoldPair& pair) {
  return _mm256_broadcastsi128_si256(Constants(pair));
}

LWP_WIDE_TARGET inline __m256i FoldWide(__m256i acc, __m256i next, __m256i k) {
  __m256i low = _mm256_clmulepi64_epi128(acc, k, 0x00);
  __m256i high = _mm256_clmulepi64_epi128(acc, k, 0x11);
  return _mm256_xor_si256(_mm256_xor_si256(low, high), next);
}

// The register (not inverted) after `size` bytes, a multiple of 16 and at least 128.
LWP_WIDE_TARGET uint32_t FoldBlocksWide(uint32_t reg, const uint8_t* data, size_t size) {
  const __m256i k1024 = WideConstants(kFold1024);
  const __m256i k256 = WideConstants(kFold256);

  __m256i y0 = _mm256_xor_si256(LoadWide(data),
                                _mm256_setr_epi32(static_cast<int>(reg), 0, 0, 0, 0, 0, 0, 0));
  __m256i y1 = LoadWide(data + 32);
  __m256i y2 = LoadWide(data + 64);
  __m256i y3 = LoadWide(data + 96);
  data += 128;
  size -= 128;
  while (size >= 128) {
    y0 = FoldWide(y0, LoadWide(data), k1024);
    y1 = FoldWide(y1, LoadWide(data + 32), k1024);
    y2 = FoldWide(y2, LoadWide(data + 64), k1024);
    y3 = FoldWide(y3, LoadWide(data + 96), k1024);
    data += 128;
    size -= 128;
  }
  __m256i y = FoldWide(y0, y1, k256);
  y = FoldWide(y, y2, k256);
  y = FoldWide(y, y3, k256);
  while (size >= 32) {
    y = FoldWide(y, LoadWide(data), k256);
    data += 32;
    size -= 32;
  }
  // The lower lane holds the earlier chunk: fold it onto the upper one.
  __m128i x = Fold(_mm256_castsi256_si128(y), _mm256_extracti128_si256(y, 1), Constants(kFold128));
  return FinishChunks(x, data, size);
}

}  // namespace

bool Crc32Clmul256Available() {
  static const bool available = [] {
    if (!AvxStateEnabled())
      return false;
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d))
      return false;
    return (b & bit_AVX2) != 0 && (c & bit_VPCLMULQDQ) != 0;
  }();
  return available;
}

LWP_CRC32_REALIGN uint32_t Crc32Clmul256(uint32_t crc, const uint8_t* data, size_t size) {
  // Short runs do not repay the wider start; the 16-byte form takes them.
  if (size < 256)
    return Crc32Clmul(crc, data, size);
  size_t folded = size & ~size_t{15};
  uint32_t reg = FoldBlocksWide(~crc, data, folded);
  return Crc32Slice16(~reg, data + folded, size - folded);
}

#else  // no carry-less multiplication on this processor family

bool Crc32Clmul256Available() {
  return false;
}

uint32_t Crc32Clmul256(uint32_t crc, const uint8_t* data, size_t size) {
  return Crc32Slice16(crc, data, size);
}

#endif

}  // namespace lwp
