// CRC-32 by folding 16-byte chunks with PCLMULQDQ (SSE4.1): four chunks run side by side so
// that the multiplier's latency overlaps.
#include "package/crc32.h"
#include "package/crc32_fold.h"

namespace lwp {

#if LWP_CRC32_CLMUL

namespace {

using namespace crc32_fold;

inline constexpr FoldPair kFold512 = FoldOver(512);

// The register (not inverted) after `size` bytes, a multiple of 16 and at least 64.
LWP_CLMUL_TARGET uint32_t FoldBlocks(uint32_t reg, const uint8_t* data, size_t size) {
  const __m128i k512 = Constants(kFold512);
  const __m128i k128 = Constants(kFold128);

  __m128i x0 = _mm_xor_si128(Load(data), _mm_cvtsi32_si128(static_cast<int>(reg)));
  __m128i x1 = Load(data + 16);
  __m128i x2 = Load(data + 32);
  __m128i x3 = Load(data + 48);
  data += 64;
  size -= 64;
  while (size >= 64) {
    x0 = Fold(x0, Load(data), k512);
    x1 = Fold(x1, Load(data + 16), k512);
    x2 = Fold(x2, Load(data + 32), k512);
    x3 = Fold(x3, Load(data + 48), k512);
    data += 64;
    size -= 64;
  }
  __m128i x = Fold(x0, x1, k128);
  x = Fold(x, x2, k128);
  x = Fold(x, x3, k128);
  return FinishChunks(x, data, size);
}

}  // namespace

bool Crc32ClmulAvailable() {
  static const bool available = [] {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d))
      return false;
    return (c & bit_PCLMUL) != 0 && (c & bit_SSE4_1) != 0;
  }();
  return available;
}

LWP_CRC32_REALIGN uint32_t Crc32Clmul(uint32_t crc, const uint8_t* data, size_t size) {
  // Below four chunks the table is as quick, and the folding needs four chunks to start.
  if (size < 64)
    return Crc32Slice16(crc, data, size);
  size_t folded = size & ~size_t{15};
  uint32_t reg = FoldBlocks(~crc, data, folded);
  return Crc32Slice16(~reg, data + folded, size - folded);
}

#else  // no carry-less multiplication on this processor family

bool Crc32ClmulAvailable() {
  return false;
}

uint32_t Crc32Clmul(uint32_t crc, const uint8_t* data, size_t size) {
  return Crc32Slice16(crc, data, size);
}

#endif

}  // namespace lwp
