// A window as its layout file describes it: the window's own attributes (size, caption area,
// corners, shadow, fonts) and the tree of controls.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/attributes.h"
#include "kit/canvas.h"
#include "kit/control.h"

namespace lwp::kit {

struct ShadowSpec {
  Size size;  // how far the shadow reaches past the window, per side
  Color color = 0xFF000000u;
  int darkness = 0;  // the shadow's opacity next to the window, 0-255
  bool IsEmpty() const { return (size.cx <= 0 && size.cy <= 0) || darkness <= 0; }
};

struct ScrollBarStyle {
  int width = 0;
  ImageRef thumb;
  bool showButtons = true;
};

// Every length of a layout file is in 96-DPI units; a window scales its layout to the screen
// (ScaleLayout) right after reading it, and from then on every length here and in its controls
// is in the screen's pixels.
struct WindowLayout {
  Size size;
  Size minSize;
  Size maxSize;
  // The drag area: left and right are insets from the window's sides, top is the first row,
  // bottom the row past the last one (-1: down to the bottom edge).
  Rect caption;
  bool hasCaption = false;
  Size roundCorner;
  ShadowSpec shadow;
  Color bkColor = 0;              // transparent unless the layout says otherwise
  Color textColor = 0xFF000000u;  // for controls without a text colour
  std::map<int, FontSpec> fonts;
  int defaultFont = -1;
  ScrollBarStyle scrollBar;
  std::unique_ptr<Control> root;
};

// Builds the layout from its XML text (UTF-8). Nothing when the text is not well-formed XML, has
// no <Window> element, or the window holds no control. Attributes and elements the reader does
// not know, and values it cannot read, do not stop it: they are listed in `problems`.
std::optional<WindowLayout> ReadLayout(std::string_view xml,
                                       std::vector<std::u16string>* problems = nullptr);

// Scales the layout from 96-DPI units to the screen of `scale`, the one place this happens:
// the window's size and limits, drag area, corners, shadow, fonts and scroll bar, and every
// control of the tree (Control::ScaleBy). Colours, darkness, fades and the parts of the
// bitmaps shown stay as they are.
void ScaleLayout(WindowLayout& layout, const DpiScale& scale);

// A new control for a layout element name ("Button", "Combo", ...); null for an unknown name.
std::unique_ptr<Control> CreateControl(std::u16string_view element);

}  // namespace lwp::kit
