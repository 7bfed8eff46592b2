// Hexadecimal digits: the value of one, and bytes as lower-case text (how the package statement,
// the manifests and the simulated machine's files write bytes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace lwp {

// 0-15 for '0'-'9', 'a'-'f' and 'A'-'F'; -1 for anything else.
constexpr int HexDigitValue(char32_t c) {
  if (c >= '0' && c <= '9')
    return int(c - '0');
  if (c >= 'a' && c <= 'f')
    return int(c - 'a' + 10);
  if (c >= 'A' && c <= 'F')
    return int(c - 'A' + 10);
  return -1;
}

// Two lower-case digits a byte, in order.
inline std::string LowerHex(const uint8_t* bytes, size_t count) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(count * 2);
  for (size_t i = 0; i < count; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

}  // namespace lwp
