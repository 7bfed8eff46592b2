// The shared pieces of the carry-less multiplication CRC-32 forms: constants, one 128-bit fold
// and the final reduction. Included only by the crc32_clmul*.cpp files, on x86 processors.
//
// How the constants follow from the polynomial P = x^32 + ... (0x104C11DB7):
//
// The CRC register after a message M of n bits is (M * x^32) mod P, with the register's own
// earlier value XORed into the first 32 message bits. The data is reflected: bit 0 of byte 0 is
// the highest power. Call "frame F" the reading of a register value v as the polynomial
// sum(v_i * x^(F - i)); the 16 bytes of one chunk, loaded little-endian, are the chunk's
// polynomial in frame 127. Carry-less multiplication adds frames: a value in frame a times a
// value in frame b is their product in frame a + b.
//
// A chunk A = L * x^64 + H (L: its low quadword, the earlier bytes; H: the high quadword; both
// in frame 63) followed by D more bits counts as A * x^D, and
//   A * x^D = L * x^(64 + D) + H * x^D  ==  L * (x^(64+D) mod P) + H * (x^D mod P)   (mod P).
// Storing a remainder c = x^e mod P (degree < 32) in frame 32 takes bit j = 32 - degree, a
// 33-bit value whose bit 0 is clear. A frame-63 quadword times a frame-32 constant lands in
// frame 95; read in frame 127, the same bits are that product times x^32, so the constant for
// multiplying a quadword by x^E within frame 127 is x^(E - 32) mod P. Folding a chunk D bits
// forward, onto the chunk D bits later, therefore uses x^(D + 32) mod P for L and
// x^(D - 32) mod P for H.
//
// The last chunk A (frame 127) is reduced to the register, A * x^32 mod P, in three steps:
//   1. L * (x^96 mod P) in frame 95, XOR H read in frame 95 (= H * x^32): 96 bits.
//   2. Its first 32 bits T (frame 31, worth T * x^64) times (x^64 mod P) in frame 63, XOR the
//      remaining 64 bits: a 64-bit Z in frame 63, still congruent to A * x^32.
//   3. Barrett: with mu = floor(x^64 / P) in frame 32 (33 bits), the quotient of Z by P is the
//      upper half of Zh * mu, i.e. the low 32 bits of the product in frame 63; the remainder is
//      the low 32 powers of Z + q * P, i.e. bits 32..63 of (q * P) XOR Z with P in frame 32.
//
// All constants are computed at compile time from the polynomial alone.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__i386__) || defined(__x86_64__)
#define LWP_CRC32_CLMUL 1
#include <cpuid.h>
#include <immintrin.h>
#endif

#if LWP_CRC32_CLMUL

namespace lwp::crc32_fold {

inline constexpr uint64_t kPolynomial = 0x104C11DB7u;  // normal form, bit d is x^d

// x^e mod P in normal form.
constexpr uint64_t PowerMod(int e) {
  uint64_t r = 1;
  for (int i = 0; i < e; ++i) {
    r <<= 1;
    if (r & (uint64_t{1} << 32))
      r ^= kPolynomial;
  }
  return r;
}

// floor(x^64 / P) in normal form, by long division over the dividend's 65 coefficients.
constexpr uint64_t BarrettQuotient() {
  uint64_t window = 0, quotient = 0;
  for (int degree = 64; degree >= 0; --degree) {
    window = (window << 1) | (degree == 64 ? 1 : 0);
    if (window & (uint64_t{1} << 32)) {
      quotient |= uint64_t{1} << degree;
      window ^= kPolynomial;
    }
  }
  return quotient;
}

// A polynomial of degree <= 32 in frame 32: coefficient d goes to bit 32 - d.
constexpr uint64_t Frame32(uint64_t normal) {
  uint64_t v = 0;
  for (int d = 0; d <= 32; ++d)
    if (normal & (uint64_t{1} << d))
      v |= uint64_t{1} << (32 - d);
  return v;
}

// {constant for the low quadword, constant for the high quadword} of a fold over `bits`.
struct alignas(16) FoldPair {
  uint64_t low, high;
};
constexpr FoldPair FoldOver(int bits) {
  return {Frame32(PowerMod(bits + 64 - 32)), Frame32(PowerMod(bits - 32))};
}

inline constexpr FoldPair kFold128 = FoldOver(128);
// Steps 1 and 2 of the reduction multiply into frames 95 and 63, not 127: the constants are the
// remainders of x^96 and x^64 themselves.
inline constexpr FoldPair kReduce = {Frame32(PowerMod(96)), Frame32(PowerMod(64))};
// Step 3: mu and P, both in frame 32.
inline constexpr FoldPair kBarrett = {Frame32(BarrettQuotient()), Frame32(kPolynomial)};

static_assert(Frame32(kPolynomial) == ((uint64_t{0xEDB88320u} << 1) | 1),
              "P in frame 32 is the reflected polynomial with its x^32 term");
static_assert((kFold128.low & 1) == 0 && (kFold128.high >> 33) == 0, "33-bit even constants");

#define LWP_CLMUL_TARGET __attribute__((target("pclmul,sse4.1")))

LWP_CLMUL_TARGET inline __m128i Load(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

LWP_CLMUL_TARGET inline __m128i Constants(const FoldPair& pair) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(&pair));
}

// The chunk `acc` carried forward onto `next`, with the constants of that distance.
LWP_CLMUL_TARGET inline __m128i Fold(__m128i acc, __m128i next, __m128i k) {
  __m128i low = _mm_clmulepi64_si128(acc, k, 0x00);
  __m128i high = _mm_clmulepi64_si128(acc, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

// Folds the 16-byte chunks left in `data` into `x`, then reduces it to the CRC register.
LWP_CLMUL_TARGET inline uint32_t FinishChunks(__m128i x, const uint8_t* data, size_t size) {
  const __m128i k128 = Constants(kFold128);
  while (size >= 16) {
    x = Fold(x, Load(data), k128);
    data += 16;
    size -= 16;
  }
  const __m128i reduce = Constants(kReduce);
  const __m128i barrett = Constants(kBarrett);
  const __m128i low32 = _mm_set_epi32(0, 0, 0, -1);
  // Step 1: 128 -> 96 bits.
  x = _mm_xor_si128(_mm_clmulepi64_si128(x, reduce, 0x00), _mm_srli_si128(x, 8));
  // Step 2: 96 -> 64 bits.
  x = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x, low32), reduce, 0x10),
                    _mm_srli_si128(x, 4));
  // Step 3: Barrett reduction to 32 bits.
  __m128i q = _mm_and_si128(_mm_clmulepi64_si128(_mm_and_si128(x, low32), barrett, 0x00), low32);
  __m128i qp = _mm_clmulepi64_si128(q, barrett, 0x10);
  return static_cast<uint32_t>(_mm_extract_epi32(_mm_xor_si128(qp, x), 1));
}

// XCR0: the register state the system saves across thread switches (bit 1 SSE, bit 2 AVX,
// bits 5 to 7 the AVX-512 registers). Valid only when CPUID reports OSXSAVE.
__attribute__((target("xsave"))) inline uint64_t EnabledStateComponents() {
  return _xgetbv(0);
}

// Whether CPUID leaf 1 reports AVX with the system saving its registers.
inline bool AvxStateEnabled() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d))
    return false;
  const unsigned needed = bit_PCLMUL | bit_SSE4_1 | bit_AVX | bit_OSXSAVE;
  if ((c & needed) != needed)
    return false;
  const uint64_t sseAndAvx = 0x6;
  return (EnabledStateComponents() & sseAndAvx) == sseAndAvx;
}

}  // namespace lwp::crc32_fold

// 32-bit Windows promises a callee only 4-byte stack alignment; vectors spilled to the stack
// need 16 or 32, so the entry points realign.
#if defined(__i386__)
#define LWP_CRC32_REALIGN __attribute__((force_align_arg_pointer))
#else
#define LWP_CRC32_REALIGN
#endif

#endif  // LWP_CRC32_CLMUL
