// The drawing surface every window is painted on. The core paints controls only through this
// interface, so the Windows backend (GDI+ into a layered window) and the host backend (cairo and
// pango into a PNG) draw the same picture from the same calls.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kit/types.h"

namespace lwp::kit {

// A decoded bitmap, owned by the backend that decoded it.
class Image {
 public:
  virtual ~Image() = default;
  virtual int Width() const = 0;
  virtual int Height() const = 0;
};

// A font as the layouts declare it. `size` is the character height in pixels: at 96 DPI in the
// layout file, in the screen's pixels once the window has scaled its layout.
struct FontSpec {
  std::u16string face;
  int size = 12;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool operator==(const FontSpec&) const = default;
};

// How text sits in its rectangle.
enum TextFormat : uint32_t {
  kAlignLeft = 0x0,
  kAlignCenter = 0x1,
  kAlignRight = 0x2,
  kAlignTop = 0x0,
  kAlignVCenter = 0x4,
  kAlignBottom = 0x8,
  kSingleLine = 0x20,  // one line; text past the right edge ends in "..."
  kWordBreak = 0x10,   // wrap at the rectangle's width
};
inline constexpr uint32_t kHorizontalMask = kAlignCenter | kAlignRight;
inline constexpr uint32_t kVerticalMask = kAlignVCenter | kAlignBottom;

class Canvas {
 public:
  virtual ~Canvas() = default;

  // Clips everything until the matching PopClip to the rectangle, with round corners of the
  // given radii when they are not zero. Clips nest.
  virtual void PushClip(const Rect& rect, int radiusX = 0, int radiusY = 0) = 0;
  virtual void PopClip() = 0;

  virtual void FillRect(const Rect& rect, Color color) = 0;
  virtual void FillRoundRect(const Rect& rect, int radiusX, int radiusY, Color color) = 0;
  // A line of `width` pixels drawn inside the rectangle's edge.
  virtual void StrokeRect(const Rect& rect, int width, Color color) = 0;
  // A line of `width` pixels centred on the outline of the rectangle grown by `grow` (may be a
  // fraction), with the corner radii grown alike. Used for soft shadows.
  virtual void StrokeRoundRect(const Rect& rect, double grow, int radiusX, int radiusY,
                               double width, Color color) = 0;

  // Draws `source` of the image into `dest`, at opacity alpha/255, stretched with a smoothing
  // filter. With `corners` not all zero the image is drawn as a nine-grid: the corner parts of
  // the source (`corners`, in the image's pixels) are drawn at `destCorners` (in the window's:
  // larger on a screen of more DPI), the edges stretch along one axis and the middle along both.
  virtual void DrawImage(const Image& image, const Rect& dest, const Rect& source,
                         const Rect& corners, const Rect& destCorners, uint8_t alpha) = 0;

  virtual void DrawText(const std::u16string& text, const Rect& rect, const FontSpec& font,
                        Color color, uint32_t format) = 0;
};

}  // namespace lwp::kit
