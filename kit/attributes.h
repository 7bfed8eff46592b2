// Reading the attribute values of the layouts: number lists, rectangles, colours, switches and
// image references.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/dpi.h"
#include "kit/types.h"

namespace lwp::kit {

// "12", "20,16" or "1,1,771,543": the integers of a comma list. Nothing when an item is not a
// (possibly negative) decimal number.
std::optional<std::vector<int>> ParseIntList(std::u16string_view value);

// One to four integers as left, top, right, bottom; the missing ones are 0 ("10" is a left
// inset of 10, "20,16" left 20 and top 16).
std::optional<Rect> ParseRect(std::u16string_view value);

// "443,337" (exactly two integers).
std::optional<Size> ParseSize(std::u16string_view value);

// "#AARRGGBB" or "#RRGGBB" (opaque); "0x" may stand for "#".
std::optional<Color> ParseColor(std::u16string_view value);

// "true"/"false" (also "1"/"0").
std::optional<bool> ParseBool(std::u16string_view value);

// An image drawn by a control: a file of the skin archive and how to draw it.
struct ImageRef {
  std::u16string file;  // empty: no image
  Rect source;          // part of the image, in its pixels; empty means all of it
  Rect dest;            // where in the control; empty means the whole control
  Rect corners;         // nine-grid corners (left, top, right, bottom) in the image's pixels;
                        // all 0 = plain stretch
  Rect destCorners;     // the same corners as drawn in the window: equal to `corners` at 96 DPI
  int fade = 255;       // opacity, 0-255
  bool IsEmpty() const { return file.empty(); }
  // The reference as a window of that scale draws it: where it lands and how wide its corners
  // are drawn grow with the window, while the part of the bitmap it shows stays the same, so
  // the bitmap is stretched to the size once, by the canvas's filter.
  ImageRef ScaledFor(const DpiScale& scale) const {
    ImageRef scaled = *this;
    scaled.dest = scale.Of(dest);
    scaled.destCorners = scale.Of(destCorners);
    return scaled;
  }
  bool operator==(const ImageRef&) const = default;
};

// Either a bare file name ("logo.png") or a list of key='value' pairs:
// file='bg.png' source='1,1,771,543' dest='270,4,294,28' corner='10,2,10,2' fade='200'.
std::optional<ImageRef> ParseImageRef(std::u16string_view value);

}  // namespace lwp::kit
