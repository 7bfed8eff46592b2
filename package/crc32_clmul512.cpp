// CRC-32 by folding 64-byte groups of four chunks with VPCLMULQDQ on 512-bit registers
// (AVX-512): the same folds as the 16-byte form, four chunks per instruction, four registers
// side by side, and the two products and the next data merged by one three-way XOR.
#include "package/crc32.h"
#include "package/crc32_fold.h"

namespace lwp {

#if LWP_CRC32_CLMUL

namespace {

using namespace crc32_fold;

#define LWP_512_TARGET __attribute__((target("avx512f,vpclmulqdq,pclmul,sse4.1")))

LWP_512_TARGET inline __m512i Load512(const uint8_t* p) {
  return _mm512_loadu_si512(p);
}

// The pair repeated for the four lanes. (Built in memory: GCC's broadcast and lane-extract
// intrinsics warn about their own undefined fill values.)
struct FoldQuad {
  FoldPair lanes[4];
};
constexpr FoldQuad Repeated(const FoldPair& pair) {
  return {{pair, pair, pair, pair}};
}

LWP_512_TARGET inline __m512i Constants512(const FoldQuad& quad) {
  return _mm512_loadu_si512(&quad);
}

LWP_512_TARGET inline __m512i Fold512(__m512i acc, __m512i next, __m512i k) {
  const int kXorOfThree = 0x96;
  return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(acc, k, 0x00),
                                   _mm512_clmulepi64_epi128(acc, k, 0x11), next, kXorOfThree);
}

// Each 128-bit lane folds onto the same lane 256 bytes later inside the loop, and 64 bytes
// later when the registers are merged.
inline constexpr FoldQuad kFold2048 = Repeated(FoldOver(2048));
inline constexpr FoldQuad kFold512 = Repeated(FoldOver(512));

// The register (not inverted) after `size` bytes, a multiple of 16 and at least 256.
LWP_512_TARGET uint32_t FoldBlocks512(uint32_t reg, const uint8_t* data, size_t size) {
  const __m512i k2048 = Constants512(kFold2048);
  const __m512i k512 = Constants512(kFold512);

  __m512i z0 = _mm512_xor_si512(Load512(data),
                                _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(reg))));
  __m512i z1 = Load512(data + 64);
  __m512i z2 = Load512(data + 128);
  __m512i z3 = Load512(data + 192);
  data += 256;
  size -= 256;
  while (size >= 256) {
    z0 = Fold512(z0, Load512(data), k2048);
    z1 = Fold512(z1, Load512(data + 64), k2048);
    z2 = Fold512(z2, Load512(data + 128), k2048);
    z3 = Fold512(z3, Load512(data + 192), k2048);
    data += 256;
    size -= 256;
  }
  __m512i z = Fold512(z0, z1, k512);
  z = Fold512(z, z2, k512);
  z = Fold512(z, z3, k512);
  while (size >= 64) {
    z = Fold512(z, Load512(data), k512);
    data += 64;
    size -= 64;
  }
  // The four lanes in data order, each folded onto the next, 16 bytes on.
  uint8_t lanes[64];
  _mm512_storeu_si512(lanes, z);
  const __m128i k128 = Constants(kFold128);
  __m128i x = Fold(Load(lanes), Load(lanes + 16), k128);
  x = Fold(x, Load(lanes + 32), k128);
  x = Fold(x, Load(lanes + 48), k128);
  return FinishChunks(x, data, size);
}

}  // namespace

bool Crc32Clmul512Available() {
  static const bool available = [] {
    if (!AvxStateEnabled())
      return false;
    // Opmask and both halves of the 512-bit registers saved by the system.
    const uint64_t avx512State = 0xE0;
    if ((EnabledStateComponents() & avx512State) != avx512State)
      return false;
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d))
      return false;
    return (b & bit_AVX512F) != 0 && (c & bit_VPCLMULQDQ) != 0;
  }();
  return available;
}

LWP_CRC32_REALIGN uint32_t Crc32Clmul512(uint32_t crc, const uint8_t* data, size_t size) {
  // Short runs do not repay the wider start; the 16-byte form takes them.
  if (size < 512)
    return Crc32Clmul(crc, data, size);
  size_t folded = size & ~size_t{15};
  uint32_t reg = FoldBlocks512(~crc, data, folded);
  return Crc32Slice16(~reg, data + folded, size - folded);
}

#else  // no carry-less multiplication on this processor family

bool Crc32Clmul512Available() {
  return false;
}

uint32_t Crc32Clmul512(uint32_t crc, const uint8_t* data, size_t size) {
  return Crc32Slice16(crc, data, size);
}

#endif

}  // namespace lwp
