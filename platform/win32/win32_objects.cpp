// Named kernel objects: the mutex by which a second copy of the program sees the first.
#include "platform/win32/win32_internal.h"

namespace lwp::win32 {

namespace {

class Win32NamedObject final : public NamedObject {
 public:
  explicit Win32NamedObject(UniqueHandle handle) : handle_(std::move(handle)) {}

 private:
  UniqueHandle handle_;
};

}  // namespace

Result<SystemServices::NamedMutex> Win32System::CreateNamedMutex(const std::u16string& name) {
  if (HasEmbeddedNul(name))
    return Fail(ERROR_INVALID_NAME);
  UniqueHandle mutex(CreateMutexW(nullptr, FALSE, W(name)));
  // Read at once: on success Windows sets ERROR_ALREADY_EXISTS when another process created the
  // mutex first, and clears the error otherwise.
  const DWORD error = GetLastError();
  if (!mutex)
    return Fail(error);
  return NamedMutex{std::make_unique<Win32NamedObject>(std::move(mutex)),
                    error == ERROR_ALREADY_EXISTS};
}

}  // namespace lwp::win32
