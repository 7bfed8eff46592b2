// The answer of one Windows operation: its value, or the Win32 error code it failed with. Every
// platform call and every helper of system/ answers one, so the error travels with the failure
// instead of living in a thread's last error, where the next call may overwrite it.
//
//   Result<uint64_t> free = Sys().storage().GetDiskFreeSpaceEx(root);
//   if (!free)
//     return StepResult::WindowsError(step, free.error());
//   Use(*free);
//
//   Result<> moved = Sys().files().MoveFileEx(from, to, flags);   // no value: success or a code
#pragma once

#include <cassert>
#include <memory>
#include <optional>
#include <utility>

#include "platform/win_types.h"

namespace lwp {

// A failure on its way into a result of any type. Never ERROR_SUCCESS: a call that failed
// without a code of its own answers ERROR_GEN_FAILURE, so a failure can never read as success.
struct WinFailure {
  WinError error;
};
inline constexpr WinError kGenericFailure = 31;  // ERROR_GEN_FAILURE
constexpr WinFailure Fail(WinError error) {
  return WinFailure{error != win::ERROR_SUCCESS_ ? error : kGenericFailure};
}

// Never dropped unread: a result nobody looks at turns a failure into a success. Its test is
// explicit, so `bool ok = result;` does not compile and cannot drop the code.
template <typename T = void>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}          // NOLINT: a value is a success
  Result(WinFailure failure) : error_(failure.error) {}  // NOLINT

  explicit operator bool() const { return value_.has_value(); }
  // The code of a failure; ERROR_SUCCESS for a success.
  WinError error() const { return error_; }

  T& value() & {
    assert(value_);
    return *value_;
  }
  const T& value() const& {
    assert(value_);
    return *value_;
  }
  T&& value() && {
    assert(value_);
    return std::move(*value_);
  }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T value_or(T otherwise) const& { return value_ ? *value_ : std::move(otherwise); }

 private:
  std::optional<T> value_;
  WinError error_ = win::ERROR_SUCCESS_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  constexpr Result() = default;                                    // success
  constexpr Result(WinFailure failure) : error_(failure.error) {}  // NOLINT

  constexpr explicit operator bool() const { return error_ == win::ERROR_SUCCESS_; }
  constexpr WinError error() const { return error_; }

 private:
  WinError error_ = win::ERROR_SUCCESS_;
};

// The result of a call that answers its own code (a registry status, an HRESULT): success for
// ERROR_SUCCESS, else that code.
constexpr Result<> ResultOfCode(WinError code) {
  return code == win::ERROR_SUCCESS_ ? Result<>() : Result<>(WinFailure{code});
}

}  // namespace lwp
