// Owners of the Win32 handles the platform layer opens, so that no path leaks one.
#pragma once

#include "platform/win32/win32_windows.h"

#include <utility>

namespace lwp::win32 {

// One owner for every kind of Win32 handle: closes with `Close` unless the value is one of the
// two "none" values Windows uses (null, and INVALID_HANDLE_VALUE from CreateFileW and friends).
// `Close` may answer a BOOL (CloseHandle) or a status (RegCloseKey); its answer is not needed.
template <typename T, auto Close>
class UniqueOwner {
 public:
  UniqueOwner() = default;
  explicit UniqueOwner(T value) : value_(value) {}
  ~UniqueOwner() { reset(); }
  UniqueOwner(UniqueOwner&& other) noexcept : value_(std::exchange(other.value_, T{})) {}
  UniqueOwner& operator=(UniqueOwner&& other) noexcept {
    if (this != &other) {
      reset();
      value_ = std::exchange(other.value_, T{});
    }
    return *this;
  }
  UniqueOwner(const UniqueOwner&) = delete;
  UniqueOwner& operator=(const UniqueOwner&) = delete;

  T get() const { return value_; }
  bool valid() const { return value_ != T{} && value_ != T(INVALID_HANDLE_VALUE); }
  explicit operator bool() const { return valid(); }
  T release() { return std::exchange(value_, T{}); }
  // For the calls that answer a new handle through a pointer; what was held is closed first.
  T* out() {
    reset();
    return &value_;
  }
  void reset(T value = T{}) {
    if (valid()) {
      // The caller's last error belongs to the failing call, not to this clean-up.
      DWORD saved = GetLastError();
      Close(value_);
      SetLastError(saved);
    }
    value_ = value;
  }

 private:
  T value_{};
};

using UniqueHandle = UniqueOwner<HANDLE, CloseHandle>;
using UniqueFindVolume = UniqueOwner<HANDLE, FindVolumeClose>;
using UniqueKey = UniqueOwner<HKEY, RegCloseKey>;

}  // namespace lwp::win32
