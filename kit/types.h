// Plain values shared by the kit's core and its backends: geometry, colours, window handles and
// the message parameter types, sized as Windows sizes them (32-bit in the product).
#pragma once

#include <cstdint>

namespace lwp::kit {

// HWND, WPARAM, LPARAM and LRESULT as integers, so the core needs no Windows header.
using WindowHandle = uintptr_t;
using WParam = uintptr_t;
using LParam = intptr_t;
using LResult = intptr_t;

struct Point {
  int x = 0;
  int y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  int cx = 0;
  int cy = 0;
  bool operator==(const Size&) const = default;
};

// A rectangle as Windows keeps it: right and bottom are one past the last pixel. Attribute
// strings that describe insets (padding, corners) use the same four fields.
struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool IsEmpty() const { return right <= left || bottom <= top; }
  bool Contains(Point p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
  Point Center() const { return {left + Width() / 2, top + Height() / 2}; }
  Rect Offset(int dx, int dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
  Rect Deflate(const Rect& by) const {
    return {left + by.left, top + by.top, right - by.right, bottom - by.bottom};
  }
  bool operator==(const Rect&) const = default;
};

// 0xAARRGGBB, as the layouts write colours ("#FF666666").
using Color = uint32_t;
inline constexpr uint8_t AlphaOf(Color c) {
  return uint8_t(c >> 24);
}
inline constexpr uint8_t RedOf(Color c) {
  return uint8_t(c >> 16);
}
inline constexpr uint8_t GreenOf(Color c) {
  return uint8_t(c >> 8);
}
inline constexpr uint8_t BlueOf(Color c) {
  return uint8_t(c);
}
inline constexpr Color WithAlpha(Color c, uint8_t a) {
  return (c & 0x00FFFFFFu) | (Color(a) << 24);
}

// MAKELPARAM for client coordinates, and its inverse.
inline constexpr LParam PointToLParam(Point p) {
  return LParam(uint32_t(uint16_t(int16_t(p.x))) | (uint32_t(uint16_t(int16_t(p.y))) << 16));
}
inline constexpr Point LParamToPoint(LParam l) {
  return {int16_t(uint16_t(uint32_t(l) & 0xFFFF)), int16_t(uint16_t(uint32_t(l) >> 16))};
}

}  // namespace lwp::kit
