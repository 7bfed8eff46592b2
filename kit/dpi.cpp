#include "kit/dpi.h"

#include <algorithm>
#include <cstdint>

namespace lwp::kit {

namespace {

constexpr int64_t kLargestLength = int64_t(1) << 24;

}  // namespace

DpiScale::DpiScale(int dpi) : dpi_(std::clamp(dpi, kMinDpi, kMaxDpi)) {}

int DpiScale::Length(int value) const {
  // Integer arithmetic: the same layout gives the same pixels on every build and compiler.
  const int64_t scaled = int64_t(value) * dpi_;
  const int64_t half = kBaseDpi / 2;
  int64_t pixels = scaled >= 0 ? (scaled + half) / kBaseDpi : -((-scaled + half) / kBaseDpi);
  return int(std::clamp(pixels, -kLargestLength, kLargestLength));
}

}  // namespace lwp::kit
