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

Opened<NamedObject> Win32PlatformImpl::CreateNamedMutex(const std::u16string& name) {
  if (HasEmbeddedNul(name))
    return Opened<NamedObject>{nullptr, FailWith(ERROR_INVALID_NAME)};
  UniqueHandle mutex(CreateMutexW(nullptr, FALSE, W(name)));
  // Read at once: on success Windows sets ERROR_ALREADY_EXISTS when another process created the
  // mutex first, and clears the error otherwise.
  const DWORD error = GetLastError();
  if (!mutex)
    return Opened<NamedObject>{nullptr, FailWith(error)};
  FailWith(error);
  return Opened<NamedObject>{std::make_unique<Win32NamedObject>(std::move(mutex)), error};
}

}  // namespace lwp::win32
