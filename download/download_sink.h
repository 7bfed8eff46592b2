// The messages that a package download posts to the window showing it, and the interface through
// which it posts them. The worker thread never calls into the UI: everything it has to say is
// queued for the window's thread and handled there in order.
#pragma once

#include <cstdint>
#include <string>

namespace lwp {

inline constexpr uint32_t WM_USER_ = 0x0400;

// Progress of the current file. wParam: the expected total; lParam: the bytes received so far.
inline constexpr uint32_t WM_DOWN_PROGRESS = WM_USER_ + 101;
// The run has ended, unsuccessfully or successfully (wParam and lParam 0).
inline constexpr uint32_t WM_DOWN_FAILED = WM_USER_ + 103;
inline constexpr uint32_t WM_DOWN_SUCCEEDED = WM_USER_ + 104;
// Text messages: the name of the file now being worked on (the window's `itemName` for the
// progress texts that follow) and a finished status text to show as it is.
inline constexpr uint32_t WM_DOWN_ITEM = WM_USER_ + 105;
inline constexpr uint32_t WM_DOWN_STATUS = WM_USER_ + 106;

class DownloadSink {
 public:
  virtual ~DownloadSink() = default;
  // PostMessageW: queues the message for the window's thread and returns at once.
  virtual void Post(uint32_t message, uint32_t wParam, int32_t lParam) = 0;
  // Queues a message that carries a text. The receiver gets its own copy, so no buffer is ever
  // shared between the worker and the window's thread.
  virtual void PostText(uint32_t message, const std::u16string& text) = 0;
};

}  // namespace lwp
