// Joining the CRC-32s of consecutive pieces without their bytes: arithmetic on polynomials over
// GF(2) modulo the CRC's polynomial, in the reflected bit order the CRC itself uses (bit 31 holds
// the coefficient of x^0, bit 0 that of x^31).
#include "package/crc32.h"

namespace lwp {

namespace {

constexpr uint32_t kReflectedPolynomial = 0xEDB88320u;
constexpr uint32_t kOne = 0x80000000u;           // x^0
constexpr uint32_t kXToTheEighth = 0x00800000u;  // x^8: one byte

// a * b modulo the polynomial.
constexpr uint32_t MultiplyModulo(uint32_t a, uint32_t b) {
  uint32_t product = 0;
  for (uint32_t term = kOne; term != 0; term >>= 1) {
    if (a & term)
      product ^= b;
    // b * x: one step right; x^32 folds back as the polynomial's lower terms.
    b = (b & 1) ? (b >> 1) ^ kReflectedPolynomial : b >> 1;
  }
  return product;
}

static_assert(MultiplyModulo(kOne, 0x12345678u) == 0x12345678u, "x^0 is the unit");

}  // namespace

uint32_t Crc32ShiftFor(uint64_t bytes) {
  // x^(8 * bytes) by squaring: `power` runs through x^8, x^16, x^32, ... one bit of `bytes` each.
  uint32_t shift = kOne;
  for (uint32_t power = kXToTheEighth; bytes != 0; bytes >>= 1) {
    if (bytes & 1)
      shift = MultiplyModulo(shift, power);
    power = MultiplyModulo(power, power);
  }
  return shift;
}

uint32_t Crc32Combine(uint32_t first, uint32_t second, uint32_t shiftForSecond) {
  // The finished CRC is affine in the message: moving `first` past the second piece's length is
  // a multiplication by x^(8 * length); the initial and final XORs of the two pieces cancel.
  return MultiplyModulo(first, shiftForSecond) ^ second;
}

}  // namespace lwp
