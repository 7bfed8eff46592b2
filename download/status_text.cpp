/*
 * Turns download events and byte counts into label texts. DownloadStatus keeps the current item
 * name and builds progress texts around it in fixed buffers, while the free functions format
 * sizes, times and percentages. RateLine feeds reports to a rate estimate and a throttle, then
 * builds its line on request from the time of the last report.
 */
#include "download/status_text.h"

#include <cmath>
#include <iterator>

#include "text/format.h"

namespace lwp {

namespace {

template <size_t N>
void CopyCut(char16_t (&field)[N], const std::u16string& text) {
  FormatToBuffer(field, u"%s", {text});
}

}  // namespace

std::u16string VerifyingText(const char16_t* name) {
  char16_t text[kStatusTextUnits];
  FormatToBuffer(text, u"正在效验 %s 请稍后...", {name});
  return text;
}

int DownloadPercent(uint64_t received, uint64_t total) {
  if (total == 0)
    return 0;
  return int(double(received) / double(total) * 100.0);
}

DownloadStatus::DownloadStatus(const char16_t* firstItem) {
  FormatToBuffer(itemName, u"%s", {firstItem});
}

const char16_t* DownloadStatus::Begin() {
  FormatToBuffer(statusText, u"正在下载 %s 请稍后...", {itemName});
  return statusText;
}

bool DownloadStatus::File(const std::u16string& title) {
  CopyCut(itemName, title);
  return false;
}

bool DownloadStatus::Progress(uint64_t received, uint64_t total) {
  FormatToBuffer(statusText, u"正在下载 %s(%02d%%) 请稍后...",
                 {itemName, DownloadPercent(received, total)});
  return true;
}

bool DownloadStatus::Status(const std::u16string& text) {
  // Replaces the whole label but leaves itemName alone, so the next progress report writes over
  // this text with the same name.
  CopyCut(statusText, text);
  return true;
}

std::u16string ByteSizeText(uint64_t bytes) {
  static constexpr const char16_t* kUnits[] = {u"KB", u"MB", u"GB"};
  // Rounded to tenths of the unit first, so 1023.96 KB reads as 1.0 MB and never as 1024.0 KB.
  double value = double(bytes) / 1024.0;
  size_t unit = 0;
  uint64_t tenths = uint64_t(std::llround(value * 10.0));
  // Stops at GB, so 2 TB reads as 2048.0 GB. Tenths are rounded afresh from the unrounded value,
  // so rounding errors don't add up across units.
  while (tenths >= 10240 && unit + 1 < std::size(kUnits)) {
    value /= 1024.0;
    ++unit;
    tenths = uint64_t(std::llround(value * 10.0));
  }
  return Format(u"%u.%u %s", {tenths / 10, tenths % 10, kUnits[unit]});
}

std::u16string TimeLeftText(std::optional<uint64_t> seconds) {
  if (!seconds)
    return u"--:--";
  const uint64_t s = *seconds;
  if (s < 3600)
    return Format(u"%02u:%02u", {s / 60, s % 60});
  // For example, 3725 seconds gives 1, 62 % 60 = 2 and 5: "1:02:05".
  return Format(u"%u:%02u:%02u", {s / 3600, s / 60 % 60, s % 60});
}

std::u16string TransferFiguresText(const TransferFigures& figures) {
  std::u16string text = u"已下载 " + ByteSizeText(figures.done);
  if (figures.total != 0)
    text += u" / " + ByteSizeText(figures.total);
  text += u"  速度 ";
  // A speed shown in whole bytes would flicker between units; the same KB/MB/GB steps as sizes.
  text += figures.bytesPerSecond ? ByteSizeText(uint64_t(*figures.bytesPerSecond)) + u"/s" : u"--";
  return text + u"  剩余 " + TimeLeftText(figures.secondsLeft);
}

void RateLine::File() {
  // All three go together: byte counts restart with a new file, and samples of the previous one
  // would distort its speed.
  rate_.Restart();
  throttle_.Reset();
  lastReport_.reset();
}

bool RateLine::Progress(RateClock::time_point at, uint64_t received, uint64_t total, bool shows) {
  // Recorded even when the throttle holds the line back, so the next text shown counts the skipped
  // reports too.
  rate_.Add(at, received, total);
  lastReport_ = at;
  return throttle_.Due(at, shows || (total != 0 && received >= total));
}

std::u16string RateLine::Text() const {
  if (!lastReport_)
    return u"";
  return TransferFiguresText(rate_.Figures(*lastReport_));
}

}  // namespace lwp
