// Letter case of ASCII text: what Windows, the boot manager and URL schemes ignore when they
// compare names. Bytes above 0x7F are left as they are.
#pragma once

#include <string>

namespace lwp {

constexpr char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

inline std::string AsciiLower(std::string text) {
  for (char& c : text) c = AsciiLower(c);
  return text;
}

}  // namespace lwp
