// Opening a device with a deadline.
//
// CreateFileW on a disk or volume can block for as long as the driver below it likes: a dying
// USB disk or a stuck storage driver would otherwise freeze the program's start-up, which opens
// every disk and volume. The open runs on a short-lived worker thread; when it has not finished
// by the deadline, its I/O is cancelled (CancelSynchronousIo) and, should it still not return,
// the worker is left behind and closes whatever it finally opens.
#pragma once

#include "platform/win32/win32_windows.h"

#include <functional>
#include <string>

namespace lwp::win32 {

struct BoundedOpen {
  HANDLE handle = INVALID_HANDLE_VALUE;  // owned by the caller when valid
  DWORD error = ERROR_SUCCESS;           // the opener's last error, or ERROR_TIMEOUT
};

// Runs `open` (which answers a handle or INVALID_HANDLE_VALUE with its last error set) on a
// worker thread and waits up to `timeoutMs`. `open` must own everything it uses: it may outlive
// this call.
BoundedOpen OpenWithDeadline(std::function<HANDLE()> open, DWORD timeoutMs);

// True for the names that reach a device rather than a file: \\.\... and \\?\ names other than
// a drive-letter path (\\?\C:\...).
bool IsDevicePath(const std::u16string& path);

}  // namespace lwp::win32
