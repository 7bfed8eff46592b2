#include "download/transfer_rate.h"

#include <cmath>

namespace lwp {

void TransferRate::Restart() {
  samples_.clear();
  total_ = 0;
}

void TransferRate::Add(RateClock::time_point at, uint64_t done, uint64_t total) {
  if (!samples_.empty() && (done < samples_.back().done || at < samples_.back().at))
    samples_.clear();
  total_ = total;
  // The newest sample moves along while it is close to the one before it.
  if (samples_.size() >= 2 && at - samples_[samples_.size() - 2].at < kSampleSpacing)
    samples_.back() = {at, done};
  else
    samples_.push_back({at, done});
  // Only one sample at or before the window's start is needed: the base of the reckoning.
  const RateClock::time_point start = at - kWindow;
  while (samples_.size() >= 2 && samples_[1].at <= start) samples_.pop_front();
}

TransferFigures TransferRate::Figures(RateClock::time_point now) const {
  TransferFigures figures;
  if (samples_.empty())
    return figures;
  const Sample& last = samples_.back();
  figures.done = last.done;
  figures.total = total_;
  if (total_ != 0 && last.done >= total_) {
    figures.secondsLeft = 0;
  }
  // The base: the newest sample at or before the window's start, else the oldest there is.
  const RateClock::time_point start = now - kWindow;
  const Sample* base = &samples_.front();
  for (const Sample& sample : samples_) {
    if (sample.at > start)
      break;
    base = &sample;
  }
  const auto span = now - base->at;
  if (span < kMinSpan)
    return figures;
  const double seconds = std::chrono::duration<double>(span).count();
  const double speed = double(last.done - base->done) / seconds;
  figures.bytesPerSecond = speed;
  if (total_ != 0 && last.done < total_ && speed > 0) {
    const double left = std::ceil(double(total_ - last.done) / speed);
    // Beyond any count a clock could show: a crawl of a byte now and then on a huge file.
    figures.secondsLeft = left < 1e12 ? uint64_t(left) : uint64_t(1e12);
  }
  return figures;
}

bool UpdateThrottle::Due(RateClock::time_point now, bool last) {
  if (!last && shown_ && now - *shown_ < interval_)
    return false;
  shown_ = now;
  return true;
}

}  // namespace lwp
