// Table-driven CRC-32: the byte-at-a-time reference and slice-by-16.
#include <array>

#include "package/crc32.h"

namespace lwp {

namespace {

constexpr uint32_t kReflectedPolynomial = 0xEDB88320u;

// tables[0] is the usual table. tables[k][n] is the register after byte n followed by k zero
// bytes, so sixteen bytes can be looked up independently and combined with XOR.
using SliceTables = std::array<std::array<uint32_t, 256>, 16>;

constexpr SliceTables MakeTables() {
  SliceTables tables{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t r = n;
    // Eight steps shift byte n out. For n = 1 the first leaves the polynomial itself and the other
    // seven lead to 0x77073096, asserted below.
    for (int bit = 0; bit < 8; ++bit) r = (r >> 1) ^ ((r & 1) ? kReflectedPolynomial : 0);
    tables[0][n] = r;
  }
  for (size_t k = 1; k < tables.size(); ++k) {
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t r = tables[k - 1][n];
      // Feeds one more zero byte through the register, so row 0 and row k - 1 must be complete
      // first.
      tables[k][n] = (r >> 8) ^ tables[0][r & 0xFF];
    }
  }
  return tables;
}

constexpr SliceTables kTables = MakeTables();

static_assert(kTables[0][1] == 0x77073096u && kTables[0][255] == 0x2D02EF8Du,
              "the usual CRC-32 table");

// Little-endian by shifts, whatever the host's byte order or the alignment of `p`.
inline uint32_t Load32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Works on the raw register; callers invert before and after.
inline uint32_t BytewiseRegister(uint32_t r, const uint8_t* data, size_t size) {
  for (size_t i = 0; i < size; ++i) r = (r >> 8) ^ kTables[0][(r ^ data[i]) & 0xFF];
  return r;
}

}  // namespace

const uint32_t* Crc32Table() {
  return kTables[0].data();
}

uint32_t Crc32Bytewise(uint32_t crc, const uint8_t* data, size_t size) {
  return ~BytewiseRegister(~crc, data, size);
}

uint32_t Crc32Slice16(uint32_t crc, const uint8_t* data, size_t size) {
  // Undoes the final XOR of the previous block; a `crc` of 0 gives the initial 0xFFFFFFFF.
  uint32_t r = ~crc;
  const auto& t = kTables;
  while (size >= 16) {
    // The register's four bytes are used up within this block, so only the first word takes them.
    uint32_t a = Load32(data) ^ r;
    uint32_t b = Load32(data + 4);
    uint32_t c = Load32(data + 8);
    uint32_t d = Load32(data + 12);
    // Each byte's table number is the count of bytes after it in the block: 15 for the first, 0
    // for the last.
    r = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^
        t[11][b & 0xFF] ^ t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^
        t[7][c & 0xFF] ^ t[6][(c >> 8) & 0xFF] ^ t[5][(c >> 16) & 0xFF] ^ t[4][c >> 24] ^
        t[3][d & 0xFF] ^ t[2][(d >> 8) & 0xFF] ^ t[1][(d >> 16) & 0xFF] ^ t[0][d >> 24];
    data += 16;
    size -= 16;
  }
  // The 0 to 15 bytes left; with `size` 0 the result is `crc` unchanged.
  return ~BytewiseRegister(r, data, size);
}

}  // namespace lwp
