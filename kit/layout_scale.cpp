/*
 * Adapts a layout to a display scale in place: the window's own measures, fonts and scroll bar
 * first, then the whole control tree through ForEach, where each control scales itself. It starts
 * from the values already stored, so a second call on the same layout would scale it twice.
 */
#include "kit/window_layout.h"

namespace lwp::kit {

void ScaleLayout(WindowLayout& layout, const DpiScale& scale) {
  if (scale.IsIdentity())
    return;
  layout.size = scale.Of(layout.size);
  layout.minSize = scale.Of(layout.minSize);
  layout.maxSize = scale.Of(layout.maxSize);
  // A negative bottom row means "down to the bottom edge", whatever the scale.
  const int captionBottom = layout.caption.bottom;
  layout.caption = scale.Of(layout.caption);
  if (captionBottom < 0)
    layout.caption.bottom = captionBottom;
  layout.roundCorner = scale.Of(layout.roundCorner);
  layout.shadow.size = scale.Of(layout.shadow.size);
  for (auto& [id, font] : layout.fonts) font.size = scale.Length(font.size);
  layout.scrollBar.width = scale.Length(layout.scrollBar.width);
  layout.scrollBar.thumb = layout.scrollBar.thumb.ScaledFor(scale);
  if (layout.root)
    layout.root->ForEach([&scale](Control& control) { control.ScaleBy(scale); });
}

}  // namespace lwp::kit
