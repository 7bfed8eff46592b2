/*
 * Lays out just enough of a PE file's headers to name its machine type, with the caller's bytes
 * after them.
 */
#include "tests/support/pe_image_bytes.h"

namespace lwp {

namespace {

void PutLe(std::string& bytes, size_t at, uint32_t value, int width) {
  for (int i = 0; i < width; ++i) bytes[at + i] = char(uint8_t(value >> (8 * i)));
}

}  // namespace

std::string PeImageBytes(uint16_t machine, const std::string& rest) {
  constexpr size_t kPeAt = 0x80;
  // The 24 bytes are the 4-byte signature and the 20-byte COFF header. Offset 0x3C holds the
  // signature's position.
  std::string bytes(kPeAt + 24, '\0');
  bytes[0] = 'M';
  bytes[1] = 'Z';
  PutLe(bytes, 0x3C, kPeAt, 4);
  bytes[kPeAt] = 'P';
  bytes[kPeAt + 1] = 'E';
  PutLe(bytes, kPeAt + 4, machine, 2);
  return bytes + rest;
}

}  // namespace lwp
