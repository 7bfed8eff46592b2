// The answer of one Windows operation that either works or fails with a Win32 error code, so a
// caller can pass the code on instead of losing it in a plain false.
#pragma once

#include "platform/win_types.h"

namespace lwp {

// Never dropped unread: a result nobody looks at turns a failure into a success.
class [[nodiscard]] WinStatus {
 public:
  constexpr WinStatus() = default;
  constexpr explicit WinStatus(WinError code) : code_(code) {}
  // A call that failed: its code, or ERROR_GEN_FAILURE when it reported none, so a failure can
  // never read as success.
  static constexpr WinStatus Failure(WinError code) {
    return WinStatus(code != win::ERROR_SUCCESS_ ? code : kGenFailure);
  }
  // A failure that came with no code of its own (a bad argument caught before any call).
  static constexpr WinStatus InvalidArgument() { return WinStatus(win::ERROR_INVALID_PARAMETER_); }

  // Tested like the BOOL of the Windows calls beneath it, so callers that only ask whether it
  // worked read as before; comparing it with a code is refused, since that would compare a bool.
  constexpr operator bool() const { return code_ == win::ERROR_SUCCESS_; }
  friend bool operator==(WinStatus, WinError) = delete;
  constexpr WinError code() const { return code_; }

 private:
  static constexpr WinError kGenFailure = 31;  // ERROR_GEN_FAILURE
  WinError code_ = win::ERROR_SUCCESS_;
};

}  // namespace lwp
