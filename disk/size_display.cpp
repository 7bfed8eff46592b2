#include "disk/size_display.h"

#include <cstddef>

namespace lwp {

const char16_t* SizeUnit(uint64_t bytes) {
  static const char16_t* const kUnits[] = {u"B", u"KB", u"MB", u"GB", u"TB", u"PB", u"EB"};
  // 2^64 - 1 is under 16 EB, so the steps never run past the last unit.
  std::size_t unit = 0;
  while (bytes >= 1024) {
    bytes /= 1024;
    ++unit;
  }
  return kUnits[unit];
}

float ScaledSize(uint64_t bytes) {
  // The only rounding is the conversion: scaling by a power of two is exact in a float.
  float value = static_cast<float>(bytes);
  while (value >= 1024.0f) value = value * 0.0009765625f;
  return value;
}

}  // namespace lwp
