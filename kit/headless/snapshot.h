// A picture of a window as the user would see it: the window with its round corners and shadow,
// drawn through the cairo canvas onto a plain backdrop, written as a PNG file.
#pragma once

#include <string>

#include "kit/types.h"

namespace lwp::kit {

class WindowBase;

struct SnapshotOptions {
  // Backdrop around the window; a transparent colour keeps the PNG's alpha.
  Color backdrop = 0xFFE8ECF1u;
  // Pixels of backdrop on every side; -1 makes room for just the shadow.
  int margin = -1;
};

// The size of the picture SnapshotWindow draws for the window.
Size SnapshotSize(const WindowBase& window, const SnapshotOptions& options = {});

bool SnapshotWindow(WindowBase& window, const std::string& pngPath,
                    const SnapshotOptions& options = {});

}  // namespace lwp::kit
