// The texts of the download window's label, and the window-side state that turns the worker's
// messages into them. Every text is formatted into 260 units, cut there if it is longer.
#pragma once

#include <cstdint>
#include <string>

namespace lwp {

inline constexpr size_t kStatusTextUnits = 260;

// "正在效验 <name> 请稍后..." (a file being verified: its title, or its path after a download).
std::u16string VerifyingText(const char16_t* name);

// The percentage of a WM_DOWN_PROGRESS: lParam / wParam * 100 in double precision, truncated
// toward zero (29 of 100 gives 28); 0 for a total of 0.
int DownloadPercent(uint32_t wParam, int32_t lParam);

// The label of the download window, owned by the window's thread.
struct DownloadStatus {
  char16_t itemName[kStatusTextUnits] = {};
  char16_t statusText[kStatusTextUnits] = {};

  // `firstItem`: "WINPE" when a local manifest was found as the window opened, else empty.
  explicit DownloadStatus(const char16_t* firstItem);

  // "正在下载 <itemName> 请稍后...", shown when the window has been set up.
  const char16_t* Begin();

  // Takes one message of the worker (with the text of a text message). True when statusText
  // has changed and must be shown; WM_DOWN_ITEM only changes the name used from then on.
  bool Apply(uint32_t message, uint32_t wParam, int32_t lParam, const std::u16string& text);
};

}  // namespace lwp
