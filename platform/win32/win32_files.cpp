// Files and devices by name: CreateFileW (devices with a deadline), attributes, folders, copies
// and moves.
#include "platform/win32/bounded_open.h"
#include "platform/win32/win32_internal.h"
#include "platform/win32/win32_security.h"

namespace lwp::win32 {

WinError& ThreadLastError() {
  thread_local WinError error = ERROR_SUCCESS;
  return error;
}

WinError Win32PlatformImpl::LastError() {
  return ThreadLastError();
}

Opened<Handle> Win32PlatformImpl::CreateFile(const std::u16string& path, uint32_t access,
                                             uint32_t share, uint32_t disposition,
                                             uint32_t flagsAndAttributes) {
  Opened<Handle> opened;
  if (HasEmbeddedNul(path)) {
    opened.error = FailWith(ERROR_INVALID_NAME);
    return opened;
  }
  HANDLE raw = INVALID_HANDLE_VALUE;
  DWORD error = ERROR_SUCCESS;
  if (IsDevicePath(path)) {
    BoundedOpen result = OpenWithDeadline(
        [path, access, share, disposition, flagsAndAttributes] {
          return CreateFileW(W(path), access, share, nullptr, disposition, flagsAndAttributes,
                             nullptr);
        },
        kDeviceOpenTimeoutMs);
    raw = result.handle;
    error = result.error;
  } else {
    raw = CreateFileW(W(path), access, share, nullptr, disposition, flagsAndAttributes, nullptr);
    error = GetLastError();
  }
  if (raw == INVALID_HANDLE_VALUE) {
    opened.error = FailWith(error);
    return opened;
  }
  // OPEN_ALWAYS and CREATE_ALWAYS report ERROR_ALREADY_EXISTS on success; keep it visible.
  SetLastError(error);
  opened.object = MakeHandle(UniqueHandle(raw));
  return opened;
}

// A file, never a device: the security attributes name the owner of what the open makes.
Opened<Handle> Win32PlatformImpl::CreateFileOwned(const std::u16string& path, uint32_t access,
                                                  uint32_t share, uint32_t disposition,
                                                  uint32_t flagsAndAttributes,
                                                  const std::u16string& owner) {
  Opened<Handle> opened;
  if (HasEmbeddedNul(path)) {
    opened.error = FailWith(ERROR_INVALID_NAME);
    return opened;
  }
  std::unique_ptr<BuiltSecurityDescriptor> built = BuiltSecurityDescriptor::OwnerOnly(owner);
  if (!built) {
    opened.error = LastError();
    return opened;
  }
  SECURITY_ATTRIBUTES attributes{sizeof attributes, built->get(), FALSE};
  HANDLE raw =
      CreateFileW(W(path), access, share, &attributes, disposition, flagsAndAttributes, nullptr);
  DWORD error = GetLastError();
  if (raw == INVALID_HANDLE_VALUE) {
    opened.error = FailWith(error);
    return opened;
  }
  SetLastError(error);  // ERROR_ALREADY_EXISTS after OPEN_ALWAYS and CREATE_ALWAYS
  opened.object = MakeHandle(UniqueHandle(raw));
  return opened;
}

bool Win32PlatformImpl::PathFileExists(const std::u16string& path) {
  if (HasEmbeddedNul(path)) {
    FailWith(ERROR_INVALID_NAME);
    return false;
  }
  if (!PathFileExistsW(W(path))) {
    FailWithLastError();
    return false;
  }
  return true;
}

uint32_t Win32PlatformImpl::GetFileAttributes(const std::u16string& path) {
  if (HasEmbeddedNul(path)) {
    FailWith(ERROR_INVALID_NAME);
    return INVALID_FILE_ATTRIBUTES;
  }
  DWORD attributes = GetFileAttributesW(W(path));
  if (attributes == INVALID_FILE_ATTRIBUTES)
    FailWithLastError();
  return attributes;
}

bool Win32PlatformImpl::SetFileAttributes(const std::u16string& path, uint32_t attributes) {
  if (HasEmbeddedNul(path))
    return FailWith(ERROR_INVALID_NAME), false;
  if (!SetFileAttributesW(W(path), attributes))
    return FailWithLastError(), false;
  return true;
}

bool Win32PlatformImpl::CreateDirectory(const std::u16string& path) {
  if (HasEmbeddedNul(path))
    return FailWith(ERROR_INVALID_NAME), false;
  if (!CreateDirectoryW(W(path), nullptr))
    return FailWithLastError(), false;
  return true;
}

bool Win32PlatformImpl::CreateDirectoryWithSecurity(const std::u16string& path,
                                                    const FileSecurity& security) {
  if (HasEmbeddedNul(path))
    return FailWith(ERROR_INVALID_NAME), false;
  std::unique_ptr<BuiltSecurityDescriptor> built = BuiltSecurityDescriptor::Build(security);
  if (!built)
    return false;
  SECURITY_ATTRIBUTES attributes{sizeof attributes, built->get(), FALSE};
  if (!CreateDirectoryW(W(path), &attributes))
    return FailWithLastError(), false;
  return true;
}

bool Win32PlatformImpl::DeleteFile(const std::u16string& path) {
  if (HasEmbeddedNul(path))
    return FailWith(ERROR_INVALID_NAME), false;
  if (!DeleteFileW(W(path)))
    return FailWithLastError(), false;
  return true;
}

bool Win32PlatformImpl::CopyFile(const std::u16string& from, const std::u16string& to,
                                 bool failIfExists) {
  if (HasEmbeddedNul(from) || HasEmbeddedNul(to))
    return FailWith(ERROR_INVALID_NAME), false;
  if (!CopyFileW(W(from), W(to), failIfExists))
    return FailWithLastError(), false;
  return true;
}

bool Win32PlatformImpl::MoveFileEx(const std::u16string& from, const std::u16string& to,
                                   uint32_t flags) {
  if (HasEmbeddedNul(from) || HasEmbeddedNul(to))
    return FailWith(ERROR_INVALID_NAME), false;
  if (!MoveFileExW(W(from), WOrNull(to), flags))
    return FailWithLastError(), false;
  return true;
}

bool Win32PlatformImpl::CreateHardLink(const std::u16string& newName,
                                       const std::u16string& existing) {
  if (HasEmbeddedNul(newName) || HasEmbeddedNul(existing))
    return FailWith(ERROR_INVALID_NAME), false;
  if (!CreateHardLinkW(W(newName), W(existing), nullptr))
    return FailWithLastError(), false;
  return true;
}

}  // namespace lwp::win32
