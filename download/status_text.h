// The texts of the download window's labels, and the state on the showing side that turns what
// the worker says (download_sink.h) into them. Every status text is formatted into 260 units, cut
// there if it is longer.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "download/transfer_rate.h"

namespace lwp {

inline constexpr size_t kStatusTextUnits = 260;

// "正在效验 <name> 请稍后..." (a file being verified: its title, or its path after a download).
std::u16string VerifyingText(const char16_t* name);

// received / total * 100 in double precision, truncated toward zero (29 of 100 gives 28); 0 for
// a total of 0.
int DownloadPercent(uint64_t received, uint64_t total);

// The label of the download window, owned by the window's thread.
struct DownloadStatus {
  char16_t itemName[kStatusTextUnits] = {};
  char16_t statusText[kStatusTextUnits] = {};

  // `firstItem`: "WINPE" when a local manifest was found as the window opened, else empty.
  explicit DownloadStatus(const char16_t* firstItem);

  // "正在下载 <itemName> 请稍后...", shown when the window has been set up.
  const char16_t* Begin();

  // Each takes one call of the worker's sink and answers true when statusText has changed and
  // must be shown. A file only changes the name the progress texts use from then on.
  bool File(const std::u16string& title);
  bool Progress(uint64_t received, uint64_t total);
  bool Status(const std::u16string& text);
};

// A count of bytes in the largest of KB, MB and GB (of 1024) that keeps it at one unit or more,
// with one decimal: "0.5 KB", "123.4 MB", "2.0 GB".
std::u16string ByteSizeText(uint64_t bytes);
// "mm:ss" under an hour, "h:mm:ss" from there; "--:--" when unknown.
std::u16string TimeLeftText(std::optional<uint64_t> seconds);
// "已下载 123.4 MB / 512.0 MB  速度 12.3 MB/s  剩余 00:32"; without a total "已下载 123.4 MB  ...",
// and "速度 --" while the speed is unknown.
std::u16string TransferFiguresText(const TransferFigures& figures);

// The line beside the status text that tells the bytes, the speed and the time left of the file
// being fetched. Owned by the showing side, which stamps each report with its clock.
class RateLine {
 public:
  explicit RateLine(std::chrono::milliseconds interval) : throttle_(interval) {}

  // A new file: its figures start from nothing and its first report is shown.
  void File();
  // Takes a report; answers true when the line is due to be shown: at most once per interval,
  // and always for the file's last bytes or when the caller `shows` it anyway (the interval
  // then counts from here).
  bool Progress(RateClock::time_point at, uint64_t received, uint64_t total, bool shows = false);
  // The line as of the last report.
  std::u16string Text() const;

 private:
  TransferRate rate_;
  UpdateThrottle throttle_;
  std::optional<RateClock::time_point> lastReport_;
};

}  // namespace lwp
