// Files and devices by name: CreateFileW (devices with a deadline), attributes, folders, copies
// and moves.
#include "platform/win32/win32_files.h"
#include "platform/win32/bounded_open.h"
#include "platform/win32/win32_internal.h"
#include "platform/win32/win32_security.h"

namespace lwp::win32 {

// Each thread has its own slot, which starts as ERROR_SUCCESS. FailWith and FailWithLastError
// write through the reference. No success clears it, so the value means something only straight
// after a failure on the same thread.
WinError& ThreadLastError() {
  thread_local WinError error = ERROR_SUCCESS;
  return error;
}

Result<std::unique_ptr<Handle>> Win32Files::CreateFile(const std::u16string& path, uint32_t access,
                                                       uint32_t share, uint32_t disposition,
                                                       uint32_t flagsAndAttributes) {
  if (HasEmbeddedNul(path))
    return Fail(FailWith(ERROR_INVALID_NAME));
  HANDLE raw = INVALID_HANDLE_VALUE;
  DWORD error = ERROR_SUCCESS;
  if (IsDevicePath(path)) {
    // The lambda holds copies of the path and the numbers, so it refers to nothing in this stack
    // frame. Its error comes back in the result, because GetLastError is kept per thread and says
    // nothing about a call made on another one.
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
    // Read on success too, before any other call can replace it: the code is put back below for
    // the caller.
    error = GetLastError();
  }
  if (raw == INVALID_HANDLE_VALUE)
    return Fail(FailWith(error));
  // OPEN_ALWAYS and CREATE_ALWAYS report ERROR_ALREADY_EXISTS on success; keep it visible.
  SetLastError(error);
  return MakeHandle(UniqueHandle(raw));
}

// A file, never a device: the security attributes name the owner of what the open makes.
Result<std::unique_ptr<Handle>> Win32Files::CreateFileOwned(const std::u16string& path,
                                                            uint32_t access, uint32_t share,
                                                            uint32_t disposition,
                                                            uint32_t flagsAndAttributes,
                                                            const std::u16string& owner) {
  if (HasEmbeddedNul(path))
    return Fail(FailWith(ERROR_INVALID_NAME));
  // The attributes below only point into this descriptor, so it must stay alive until CreateFileW
  // has returned.
  std::unique_ptr<BuiltSecurityDescriptor> built = BuiltSecurityDescriptor::OwnerOnly(owner);
  // Null means the helper failed and left its code in ThreadLastError; GetLastError may have
  // changed since.
  if (!built)
    return Fail(ThreadLastError());
  SECURITY_ATTRIBUTES attributes{sizeof attributes, built->get(), FALSE};
  // Windows applies the descriptor only to a file this call creates. Opening an existing file
  // leaves its owner and access list as they were.
  HANDLE raw =
      CreateFileW(W(path), access, share, &attributes, disposition, flagsAndAttributes, nullptr);
  DWORD error = GetLastError();
  if (raw == INVALID_HANDLE_VALUE)
    return Fail(FailWith(error));
  SetLastError(error);  // ERROR_ALREADY_EXISTS after OPEN_ALWAYS and CREATE_ALWAYS
  return MakeHandle(UniqueHandle(raw));
}

// A plain yes or no, also true for folders. A refused name answers false without recording an
// error, so ThreadLastError must not be consulted afterwards.
bool Win32Files::PathFileExists(const std::u16string& path) {
  return !HasEmbeddedNul(path) && PathFileExistsW(W(path));
}

Result<uint32_t> Win32Files::GetFileAttributes(const std::u16string& path) {
  if (HasEmbeddedNul(path))
    return Fail(FailWith(ERROR_INVALID_NAME));
  DWORD attributes = GetFileAttributesW(W(path));
  // The failure value has every bit set, so it cannot be mistaken for a real combination. A
  // missing file therefore arrives as an error, not as zero attributes.
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return Fail(FailWithLastError());
  return uint32_t(attributes);
}

Result<> Win32Files::SetFileAttributes(const std::u16string& path, uint32_t attributes) {
  if (HasEmbeddedNul(path))
    return Fail(FailWith(ERROR_INVALID_NAME));
  if (!SetFileAttributesW(W(path), attributes))
    return Fail(FailWithLastError());
  return {};
}

Result<> Win32Files::CreateDirectory(const std::u16string& path) {
  if (HasEmbeddedNul(path))
    return Fail(FailWith(ERROR_INVALID_NAME));
  // Only the last part of the path is created, so the parent must exist. A folder already there
  // fails with ERROR_ALREADY_EXISTS, and null attributes let the new one inherit its parent's
  // access.
  if (!CreateDirectoryW(W(path), nullptr))
    return Fail(FailWithLastError());
  return {};
}

Result<> Win32Files::CreateDirectoryWithSecurity(const std::u16string& path,
                                                 const FileSecurity& security) {
  if (HasEmbeddedNul(path))
    return Fail(FailWith(ERROR_INVALID_NAME));
  std::unique_ptr<BuiltSecurityDescriptor> built = BuiltSecurityDescriptor::Build(security);
  if (!built)
    return Fail(ThreadLastError());
  SECURITY_ATTRIBUTES attributes{sizeof attributes, built->get(), FALSE};
  // The security goes in with the creation itself, so the folder never exists with merely
  // inherited access.
  if (!CreateDirectoryW(W(path), &attributes))
    return Fail(FailWithLastError());
  return {};
}

Result<> Win32Files::DeleteFile(const std::u16string& path) {
  if (HasEmbeddedNul(path))
    return Fail(FailWith(ERROR_INVALID_NAME));
  // Files only: a folder is refused, and a read-only file fails with ERROR_ACCESS_DENIED until
  // that attribute is cleared.
  if (!DeleteFileW(W(path)))
    return Fail(FailWithLastError());
  return {};
}

Result<> Win32Files::CopyFile(const std::u16string& from, const std::u16string& to,
                              bool failIfExists) {
  if (HasEmbeddedNul(from) || HasEmbeddedNul(to))
    return Fail(FailWith(ERROR_INVALID_NAME));
  // With failIfExists true an existing target fails with ERROR_FILE_EXISTS; with false it is
  // overwritten.
  if (!CopyFileW(W(from), W(to), failIfExists))
    return Fail(FailWithLastError());
  return {};
}

Result<> Win32Files::MoveFileEx(const std::u16string& from, const std::u16string& to,
                                uint32_t flags) {
  if (HasEmbeddedNul(from) || HasEmbeddedNul(to))
    return Fail(FailWith(ERROR_INVALID_NAME));
  // An empty target becomes null, which together with MOVEFILE_DELAY_UNTIL_REBOOT asks Windows to
  // delete the source at the next restart.
  if (!MoveFileExW(W(from), WOrNull(to), flags))
    return Fail(FailWithLastError());
  return {};
}

Result<> Win32Files::CreateHardLink(const std::u16string& newName, const std::u16string& existing) {
  if (HasEmbeddedNul(newName) || HasEmbeddedNul(existing))
    return Fail(FailWith(ERROR_INVALID_NAME));
  // The new name comes first, the reverse of CopyFile and MoveFileEx. Both names must lie on the
  // same volume.
  if (!CreateHardLinkW(W(newName), W(existing), nullptr))
    return Fail(FailWithLastError());
  return {};
}

}  // namespace lwp::win32
