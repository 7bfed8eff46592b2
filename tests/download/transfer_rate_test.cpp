// The download window's rate line: the bytes, the speed over the last seconds and the time left,
// from progress reports stamped with a clock the tests set.
#include <gtest/gtest.h>

#include <vector>

#include "download/status_text.h"
#include "download/transfer_rate.h"
#include "text/wide.h"

namespace lwp {
namespace {

constexpr uint64_t kKiB = 1024;
constexpr uint64_t kMiB = 1024 * kKiB;

RateClock::time_point At(int64_t ms) {
  return RateClock::time_point(std::chrono::milliseconds(ms));
}

struct Report {
  int64_t ms;
  uint64_t done;
};

// Reports every 250 ms from `fromMs` to `toMs`, the count growing by `perSecond` from `start`.
std::vector<Report> Steady(int64_t fromMs, int64_t toMs, uint64_t start, uint64_t perSecond) {
  std::vector<Report> reports;
  for (int64_t ms = fromMs; ms <= toMs; ms += 250)
    reports.push_back({ms, start + perSecond * uint64_t(ms - fromMs) / 1000});
  return reports;
}

std::vector<Report> Then(std::vector<Report> first, const std::vector<Report>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

TEST(TransferRate, FiguresFromTheReports) {
  struct Case {
    const char* what;
    std::vector<Report> reports;
    uint64_t total;
    const char16_t* line;  // as of the last report
  } cases[] = {
      {"no bytes yet", {}, 0, u"已下载 0.0 KB  速度 --  剩余 --:--"},
      {"under a second: no speed yet", Steady(0, 750, 0, kMiB), 20 * kMiB,
       u"已下载 768.0 KB / 20.0 MB  速度 --  剩余 --:--"},
      // Over the last five seconds only: the window's base is the report at 1 s.
      {"steady", Steady(0, 6000, 0, kMiB), 20 * kMiB,
       u"已下载 6.0 MB / 20.0 MB  速度 1.0 MB/s  剩余 00:14"},
      {"faster in the last five seconds",
       Then(Steady(0, 2000, 0, 100 * kKiB), Steady(2250, 8000, 200 * kKiB, 2 * kMiB)), 100 * kMiB,
       u"已下载 11.7 MB / 100.0 MB  速度 2.0 MB/s  剩余 00:45"},
      {"stalled for five seconds", Then(Steady(0, 3000, 0, kMiB), Steady(3250, 9000, 3 * kMiB, 0)),
       20 * kMiB, u"已下载 3.0 MB / 20.0 MB  速度 0.0 KB/s  剩余 --:--"},
      // The leftover is done but no speed: 1 MB/s, not 100 MB in three seconds.
      {"resumed at 100 MB", Steady(0, 3000, 100 * kMiB, kMiB), 200 * kMiB,
       u"已下载 103.0 MB / 200.0 MB  速度 1.0 MB/s  剩余 01:37"},
      {"size unknown", Steady(0, 6000, 0, kMiB), 0, u"已下载 6.0 MB  速度 1.0 MB/s  剩余 --:--"},
      // Fewer bytes than before: the earlier reports no longer count.
      {"started over", Then(Steady(0, 3000, 0, kMiB), Steady(3250, 4000, 0, kMiB)), 20 * kMiB,
       u"已下载 768.0 KB / 20.0 MB  速度 --  剩余 --:--"},
      {"whole before a speed is known",
       {{0, kMiB}, {200, 3 * kMiB}},
       3 * kMiB,
       u"已下载 3.0 MB / 3.0 MB  速度 --  剩余 00:00"},
      {"an hour and more left", Steady(0, 2000, 0, 100 * kKiB), 400 * kMiB,
       u"已下载 200.0 KB / 400.0 MB  速度 100.0 KB/s  剩余 1:08:14"},
  };
  for (const Case& c : cases) {
    RateLine line(std::chrono::milliseconds(250));
    for (const Report& r : c.reports) line.Progress(At(r.ms), r.done, c.total);
    TransferFigures none;
    const std::u16string text = c.reports.empty() ? TransferFiguresText(none) : line.Text();
    EXPECT_EQ(ToUtf8(text), ToUtf8(c.line)) << c.what;
  }
}

// A transfer that goes quiet slows down by the clock even without a report saying so.
TEST(TransferRate, SilenceSlowsItDown) {
  TransferRate rate;
  for (const Report& r : Steady(0, 4000, 0, kMiB)) rate.Add(At(r.ms), r.done, 10 * kMiB);
  EXPECT_DOUBLE_EQ(*rate.Figures(At(4000)).bytesPerSecond, double(kMiB));
  EXPECT_NEAR(*rate.Figures(At(8000)).bytesPerSecond, double(kMiB) / 5, 1);
  EXPECT_NEAR(double(*rate.Figures(At(8000)).secondsLeft), 30, 1);
  EXPECT_EQ(*rate.Figures(At(20000)).bytesPerSecond, 0.0);
  EXPECT_FALSE(rate.Figures(At(20000)).secondsLeft);
}

TEST(TransferRate, SizesAndTimes) {
  struct Size {
    uint64_t bytes;
    const char* text;
  } sizes[] = {
      {0, "0.0 KB"},
      {500, "0.5 KB"},
      {1023 * kKiB, "1023.0 KB"},
      {kMiB - 20, "1.0 MB"},  // 1023.98 KB rounds into the next unit
      {uint64_t(123.4 * kMiB), "123.4 MB"},
      {3 * kMiB * 1024 + 600 * kMiB, "3.6 GB"},
      {uint64_t(5000) * 1024 * kMiB, "5000.0 GB"},  // no unit past GB
  };
  for (const Size& s : sizes) EXPECT_EQ(ToUtf8(ByteSizeText(s.bytes)), s.text) << s.bytes;
  struct Time {
    std::optional<uint64_t> seconds;
    const char* text;
  } times[] = {{std::nullopt, "--:--"}, {0, "00:00"},      {59, "00:59"},
               {3599, "59:59"},         {3600, "1:00:00"}, {360000 + 61, "100:01:01"}};
  for (const Time& t : times) EXPECT_EQ(ToUtf8(TimeLeftText(t.seconds)), t.text) << t.text;
}

// Shown at most every interval; a file's last bytes and a new file's first report always.
TEST(TransferRate, LineIsThrottled) {
  RateLine line(std::chrono::milliseconds(250));
  std::vector<int64_t> shown;
  for (int64_t ms = 0; ms <= 1000; ms += 50)
    if (line.Progress(At(ms), uint64_t(ms + 1) * kKiB, 2000 * kKiB))
      shown.push_back(ms);
  EXPECT_EQ(shown, (std::vector<int64_t>{0, 250, 500, 750, 1000}));
  EXPECT_TRUE(line.Progress(At(1010), 2000 * kKiB, 2000 * kKiB));
  EXPECT_FALSE(line.Progress(At(1020), 10 * kKiB, 2000 * kKiB));
  EXPECT_TRUE(line.Progress(At(1030), 20 * kKiB, 2000 * kKiB, true));
  line.File();
  EXPECT_TRUE(line.Progress(At(1040), kKiB, 5 * kKiB));
  EXPECT_EQ(ToUtf8(line.Text()), "已下载 1.0 KB / 5.0 KB  速度 --  剩余 --:--");
}

}  // namespace
}  // namespace lwp
