#include "kit/progress.h"

#include <algorithm>
#include <cmath>

namespace lwp::kit {

void Progress::SetFraction(double fraction) {
  if (!(fraction > 0))
    fraction = 0;  // NaN as well
  else if (fraction > 1)
    fraction = 1;
  if (fraction == fraction_)
    return;
  long long before = EdgeStep();
  fraction_ = fraction;
  // Before the first layout pass there is no width to compare: always repaint then.
  if (host_ && (pos_.IsEmpty() || EdgeStep() != before))
    host_->NeedPaint();
}

void Progress::SetProgress(double done, double total) {
  SetFraction(total > 0 ? done / total : 0);
}

double Progress::FillWidth() const {
  return fraction_ * std::max(0, pos_.Width());
}

long long Progress::EdgeStep() const {
  return std::llround(FillWidth() * 8);
}

bool Progress::SetAttribute(std::u16string_view name, std::u16string_view value) {
  if (name == u"foreimage") {
    auto ref = ParseImageRef(value);
    if (!ref)
      return false;
    foreImage_ = *ref;
  } else if (name == u"forecolor") {
    auto c = ParseColor(value);
    if (!c)
      return false;
    foreColor_ = *c;
  } else if (name == u"value") {
    auto v = ParseIntList(value);
    if (!v || v->size() != 1 || (*v)[0] < 0 || (*v)[0] > 100)
      return false;
    fraction_ = (*v)[0] / 100.0;
  } else {
    return Control::SetAttribute(name, value);
  }
  return true;
}

void Progress::ScaleBy(const DpiScale& scale) {
  Control::ScaleBy(scale);
  foreImage_ = foreImage_.ScaledFor(scale);
}

void Progress::PaintStatusImage(Canvas& canvas) {
  const double edge = FillWidth();
  if (!(edge > 0))
    return;
  const int whole = int(edge);
  if (whole > 0)
    PaintFill(canvas, {pos_.left, pos_.top, pos_.left + whole, pos_.bottom}, 255);
  // The column the edge falls in, as much as the fill covers of it.
  const double part = edge - whole;
  const uint8_t coverage = uint8_t(std::lround(part * 255));
  if (coverage > 0 && whole < pos_.Width())
    PaintFill(canvas, {pos_.left + whole, pos_.top, pos_.left + whole + 1, pos_.bottom}, coverage);
}

void Progress::PaintFill(Canvas& canvas, const Rect& part, uint8_t alpha) {
  // The fill is laid out over the whole bar and shown through a window as wide as the
  // progress: its rounded start stays whole and nothing is squeezed while it is short.
  canvas.PushClip(part);
  if (!foreImage_.IsEmpty()) {
    ImageRef shown = foreImage_;
    shown.fade = foreImage_.fade * alpha / 255;
    PaintImage(canvas, shown);
  } else if (AlphaOf(foreColor_) != 0) {
    canvas.FillRect(pos_, WithAlpha(foreColor_, uint8_t(AlphaOf(foreColor_) * alpha / 255)));
  }
  canvas.PopClip();
}

}  // namespace lwp::kit
