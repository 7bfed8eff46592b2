// Owners of the Win32 handles the platform layer opens, so that no path leaks one.
#pragma once

#include "platform/win32/win32_windows.h"

#include <utility>

namespace lwp::win32 {

// Closes with `Close` unless the value is one of the two "none" values CreateFileW and
// friends use (null and INVALID_HANDLE_VALUE).
template <typename T, BOOL(WINAPI* Close)(T)>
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

// Registry keys close with RegCloseKey, which answers a status instead of a BOOL.
class UniqueKey {
 public:
  UniqueKey() = default;
  explicit UniqueKey(HKEY key) : key_(key) {}
  ~UniqueKey() {
    if (key_)
      RegCloseKey(key_);
  }
  UniqueKey(UniqueKey&& other) noexcept : key_(std::exchange(other.key_, nullptr)) {}
  UniqueKey& operator=(UniqueKey&& other) noexcept {
    if (this != &other) {
      if (key_)
        RegCloseKey(key_);
      key_ = std::exchange(other.key_, nullptr);
    }
    return *this;
  }
  UniqueKey(const UniqueKey&) = delete;
  UniqueKey& operator=(const UniqueKey&) = delete;

  HKEY get() const { return key_; }
  HKEY* out() { return &key_; }

 private:
  HKEY key_ = nullptr;
};

}  // namespace lwp::win32
