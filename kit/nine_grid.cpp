#include "kit/nine_grid.h"

#include <algorithm>

namespace lwp::kit {

namespace {

// The two corner lengths along one axis, the first taking at most `firstLimit` and the second
// the rest of `length`; negatives count as none.
void FitPair(int length, int firstLimit, int first, int second, int* a, int* b) {
  length = std::max(0, length);
  *a = std::clamp(first, 0, std::max(0, std::min(firstLimit, length)));
  *b = std::clamp(second, 0, length - *a);
}

}  // namespace

NineGrid SplitNineGrid(const Rect& dest, const Rect& source, const Rect& corners,
                       const Rect& destCorners) {
  int l = 0, r = 0, t = 0, b = 0;
  FitPair(source.Width(), source.Width(), corners.left, corners.right, &l, &r);
  FitPair(source.Height(), source.Height(), corners.top, corners.bottom, &t, &b);
  // A destination corner exists only where the source has one.
  int dl = 0, dr = 0, dt = 0, db = 0;
  FitPair(dest.Width(), dest.Width() / 2, l > 0 ? destCorners.left : 0,
          r > 0 ? destCorners.right : 0, &dl, &dr);
  FitPair(dest.Height(), dest.Height() / 2, t > 0 ? destCorners.top : 0,
          b > 0 ? destCorners.bottom : 0, &dt, &db);
  return NineGrid{{source.left, source.left + l, source.right - r, source.right},
                  {source.top, source.top + t, source.bottom - b, source.bottom},
                  {dest.left, dest.left + dl, dest.right - dr, dest.right},
                  {dest.top, dest.top + dt, dest.bottom - db, dest.bottom}};
}

}  // namespace lwp::kit
