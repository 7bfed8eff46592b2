// The texts of the download window's label, and the state on the showing side that turns what
// the worker says (download_sink.h) into them. Every text is formatted into 260 units, cut there if
// it is longer.
#pragma once

#include <cstdint>
#include <string>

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

}  // namespace lwp
