// How a nine-grid image is cut: the columns and rows of the source bitmap and of the place it is
// drawn. Both canvases draw the nine parts from this one split, so they agree on every edge.
#pragma once

#include "kit/types.h"

namespace lwp::kit {

struct NineGrid {
  // Edges from left to right (x) and top to bottom (y): part (col, row) runs from edge col to
  // edge col + 1.
  int sx[4];
  int sy[4];
  int dx[4];
  int dy[4];
};

// `corners` are in the source's pixels, `destCorners` in the destination's. A corner wider than
// its source, or than half of a small destination, is cut down to fit, so parts never overlap
// or turn inside out; a corner the source has no pixels for is not drawn at all.
NineGrid SplitNineGrid(const Rect& dest, const Rect& source, const Rect& corners,
                       const Rect& destCorners);

}  // namespace lwp::kit
