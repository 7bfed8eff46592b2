#include "platform/win32/bounded_open.h"

#include "platform/win32/unique_handles.h"

#include <atomic>
#include <memory>
#include <string>

namespace lwp::win32 {

namespace {

enum : int { kRunning, kDone, kAbandoned };

// How long a worker gets after its I/O was cancelled before it is left behind.
constexpr DWORD kCancelGraceMs = 500;

struct OpenJob {
  std::function<HANDLE()> open;
  HANDLE handle = INVALID_HANDLE_VALUE;
  DWORD error = ERROR_SUCCESS;
  std::atomic<int> state{kRunning};
};

DWORD WINAPI OpenWorker(void* parameter) {
  auto* owned = static_cast<std::shared_ptr<OpenJob>*>(parameter);
  std::shared_ptr<OpenJob> job = std::move(*owned);
  delete owned;

  HANDLE handle = job->open();
  DWORD error = GetLastError();
  job->handle = handle;
  job->error = error;
  int expected = kRunning;
  if (!job->state.compare_exchange_strong(expected, kDone)) {
    // The caller has given up on this open; nobody else will ever close the handle.
    if (handle != INVALID_HANDLE_VALUE && handle != nullptr)
      CloseHandle(handle);
  }
  return 0;
}

}  // namespace

BoundedOpen OpenWithDeadline(std::function<HANDLE()> open, DWORD timeoutMs) {
  auto job = std::make_shared<OpenJob>();
  job->open = std::move(open);

  auto* parameter = new std::shared_ptr<OpenJob>(job);
  UniqueHandle thread(CreateThread(nullptr, 64 * 1024, OpenWorker, parameter,
                                   STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
  if (!thread) {
    // No thread to spare: open in place, unbounded, rather than not at all.
    delete parameter;
    BoundedOpen result;
    result.handle = job->open();
    result.error = GetLastError();
    return result;
  }

  if (WaitForSingleObject(thread.get(), timeoutMs) != WAIT_OBJECT_0) {
    CancelSynchronousIo(thread.get());
    WaitForSingleObject(thread.get(), kCancelGraceMs);
  }

  int expected = kRunning;
  if (job->state.compare_exchange_strong(expected, kAbandoned)) {
    BoundedOpen result;
    result.error = ERROR_TIMEOUT;
    return result;
  }
  BoundedOpen result;
  result.handle = job->handle;
  result.error = job->error;
  return result;
}

bool IsDevicePath(const std::u16string& path) {
  if (path.size() < 4 || path[0] != u'\\' || path[1] != u'\\' || path[3] != u'\\')
    return false;
  if (path[2] == u'.')
    return true;
  if (path[2] != u'?')
    return false;
  // \\?\C:\... is a file path in its long form.
  bool driveLetterPath = path.size() >= 6 && path[5] == u':';
  return !driveLetterPath;
}

}  // namespace lwp::win32
