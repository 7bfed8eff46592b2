// The screen's DPI and what it does to a window's lengths. The skin's layouts are drawn for a
// screen of 96 DPI (100 %); on a 144-DPI screen (150 %) every position, size, font and corner
// is half as large again, so the window covers the same part of the screen and its text is
// drawn with the screen's own pixels instead of being stretched by the system.
#pragma once

#include "kit/types.h"

namespace lwp::kit {

inline constexpr int kBaseDpi = 96;
// Windows offers 100 % to 500 %; a screen that answers something outside (or nothing: 0) is
// taken at the nearest end, so a broken answer never makes a window vanish or grow without end.
inline constexpr int kMinDpi = kBaseDpi;
inline constexpr int kMaxDpi = 5 * kBaseDpi;

class DpiScale {
 public:
  explicit DpiScale(int dpi = kBaseDpi);

  int Dpi() const { return dpi_; }
  bool IsIdentity() const { return dpi_ == kBaseDpi; }

  // A length of the layout in pixels of this screen, rounded to the nearest pixel (halves away
  // from zero, so a length and its negative stay mirror images). Layout values can be as large
  // as a 9-digit attribute: the result is held within +-2^24 pixels, far past any screen.
  int Length(int value) const;
  Size Of(Size size) const { return {Length(size.cx), Length(size.cy)}; }
  // Every side on its own: edges that meet at 96 DPI meet after scaling too.
  Rect Of(const Rect& rect) const {
    return {Length(rect.left), Length(rect.top), Length(rect.right), Length(rect.bottom)};
  }

 private:
  int dpi_;
};

}  // namespace lwp::kit
