// A horizontal progress bar: the track is the control's own background (colour or image), and
// the fill - `foreimage`, or `forecolor` without one - is revealed from the left edge up to the
// current fraction. The fill's leading edge falls between pixels as often as not: its last,
// partly covered column is drawn at that coverage, so the bar creeps forward by fractions of a
// pixel instead of jumping a whole pixel (or a whole percent) at a time.
#pragma once

#include "kit/control.h"

namespace lwp::kit {

class Progress : public Control {
 public:
  std::u16string_view Class() const override { return u"Progress"; }

  // 0 (empty) to 1 (full); values outside, and NaN, are taken as the nearest end (NaN as 0).
  double GetFraction() const { return fraction_; }
  void SetFraction(double fraction);
  // `done` of `total`, the way a transfer counts its bytes; nothing of nothing is empty.
  void SetProgress(double done, double total);

  // Where the fill ends, in pixels from the left edge of the control (fractional).
  double FillWidth() const;

  const ImageRef& GetForeImage() const { return foreImage_; }
  Color GetForeColor() const { return foreColor_; }

  // `foreimage`, `forecolor`, and `value` (the starting percentage, 0-100).
  bool SetAttribute(std::u16string_view name, std::u16string_view value) override;
  void ScaleBy(const DpiScale& scale) override;

 protected:
  void PaintStatusImage(Canvas& canvas) override;

 private:
  // The fill edge in eighths of a pixel: a new fraction repaints only when this moves, so a
  // transfer that reports every few kilobytes does not repaint the window for each report.
  long long EdgeStep() const;
  void PaintFill(Canvas& canvas, const Rect& part, uint8_t alpha);

  double fraction_ = 0;
  ImageRef foreImage_;
  Color foreColor_ = 0;
};

}  // namespace lwp::kit
