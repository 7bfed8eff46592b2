// How far a file's transfer has come, how fast it goes and how long it still needs, worked out
// from the progress reports of download_sink.h and the moments they arrived. The moments come
// from the caller's clock, so the arithmetic never reads one itself.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>

namespace lwp {

using RateClock = std::chrono::steady_clock;

struct TransferFigures {
  uint64_t done = 0;
  uint64_t total = 0;  // 0: the size is not known
  // Bytes a second over the last few seconds; none until the reports span long enough to say.
  std::optional<double> bytesPerSecond;
  // None without a total, or while the speed is unknown or 0 (a stalled transfer never ends).
  std::optional<uint64_t> secondsLeft;
};

// The speed is what arrived during the last `kWindow` over that time, so a resumed file's
// leftover, already in the first report, never counts as speed while it counts as done. A report
// with fewer bytes than the one before (the file started over) starts the reckoning anew.
class TransferRate {
 public:
  static constexpr std::chrono::milliseconds kWindow{5000};
  // Less than this between the first report and now says nothing trustworthy about a speed.
  static constexpr std::chrono::milliseconds kMinSpan{1000};

  // A new file: nothing is known.
  void Restart();
  void Add(RateClock::time_point at, uint64_t done, uint64_t total);
  // The figures as of `now` (at or after the last report): a transfer that has gone quiet slows
  // down here although no report says so.
  TransferFigures Figures(RateClock::time_point now) const;

 private:
  struct Sample {
    RateClock::time_point at;
    uint64_t done;
  };
  // Reports closer together than this are merged: a fast transfer reports every few kilobytes.
  static constexpr std::chrono::milliseconds kSampleSpacing{100};

  std::deque<Sample> samples_;
  uint64_t total_ = 0;
};

// Lets something be shown at most once per interval, and always the last of a run.
class UpdateThrottle {
 public:
  explicit UpdateThrottle(std::chrono::milliseconds interval) : interval_(interval) {}

  // Whether to show at `now`; `last` (the file's final figures) is shown whatever the time.
  bool Due(RateClock::time_point now, bool last);
  void Reset() { shown_.reset(); }

 private:
  std::chrono::milliseconds interval_;
  std::optional<RateClock::time_point> shown_;
};

}  // namespace lwp
