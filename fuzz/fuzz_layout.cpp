// One window layout as its XML text: read into the window's attributes and control tree, scaled
// to a screen of the largest DPI the kit takes (where the layout's numbers grow the most), then
// placed at the window's size, as every window of the program is when it is built.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "kit/window_layout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::u16string> problems;
  std::optional<lwp::kit::WindowLayout> layout =
      lwp::kit::ReadLayout(std::string_view(reinterpret_cast<const char*>(data), size), &problems);
  if (layout)
    lwp::kit::ScaleLayout(*layout, lwp::kit::DpiScale(lwp::kit::kMaxDpi));
  if (layout && layout->root)
    layout->root->SetPos({0, 0, layout->size.cx, layout->size.cy});
  return 0;
}
