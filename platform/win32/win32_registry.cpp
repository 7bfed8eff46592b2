// Registry keys under HKEY_LOCAL_MACHINE, and hives loaded into it.
#include "platform/win32/win32_internal.h"
#include "platform/win32/win32_security.h"

namespace lwp::win32 {

namespace {

class Win32RegKey final : public RegKey {
 public:
  explicit Win32RegKey(UniqueKey key) : key_(std::move(key)) {}

  Result<ValueQuery> QueryValue(const std::u16string& name,
                                std::optional<uint32_t> bufferBytes) override {
    if (HasEmbeddedNul(name))
      return Fail(ERROR_INVALID_PARAMETER);
    ValueQuery q;
    DWORD type = 0;
    DWORD size = 0;
    LSTATUS status;
    if (!bufferBytes) {
      status = RegQueryValueExW(key_.get(), W(name), nullptr, &type, nullptr, &size);
    } else {
      // A buffer of 0 bytes is still a buffer: Windows then answers ERROR_MORE_DATA for any
      // value with data, which a null pointer would not.
      q.data.resize(std::max<uint32_t>(*bufferBytes, 1));
      size = *bufferBytes;
      status = RegQueryValueExW(key_.get(), W(name), nullptr, &type, q.data.data(), &size);
      if (status == ERROR_SUCCESS) {
        q.data.resize(std::min<DWORD>(size, *bufferBytes));
      } else {
        q.data.clear();
      }
    }
    if (status == ERROR_MORE_DATA && bufferBytes) {
      q.moreData = true;
      status = ERROR_SUCCESS;
    }
    if (status != ERROR_SUCCESS)
      return Fail(status);
    q.type = type;
    q.size = size;
    return q;
  }

  Result<> SetValue(const std::u16string& name, uint32_t type, const uint8_t* data,
                    uint32_t size) override {
    if (HasEmbeddedNul(name))
      return Fail(ERROR_INVALID_PARAMETER);
    // For a string type Windows reads the unit after the counted bytes and, when it is a NUL,
    // stores it too: a read past the caller's buffer, and a value that is no longer the bytes
    // given (a recorded element put back must be its old bytes exactly). The bytes are handed
    // over with a unit after them that is no NUL.
    std::vector<uint8_t> guarded;
    if (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ) {
      guarded.assign(data, data + size);
      guarded.insert(guarded.end(), {0xFF, 0xFF});
      data = guarded.data();
    }
    return ResultOfCode(RegSetValueExW(key_.get(), W(name), 0, type, data, size));
  }

  Result<> DeleteValue(const std::u16string& name) override {
    if (HasEmbeddedNul(name))
      return Fail(ERROR_INVALID_PARAMETER);
    return ResultOfCode(RegDeleteValueW(key_.get(), W(name)));
  }

  Result<std::optional<std::u16string>> EnumKey(uint32_t index, uint32_t nameRoom) override {
    std::vector<wchar_t> name(size_t(nameRoom) + 1, L'\0');
    DWORD units = nameRoom;
    LSTATUS status =
        RegEnumKeyExW(key_.get(), index, name.data(), &units, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS)
      return std::optional<std::u16string>();
    if (status != ERROR_SUCCESS)
      return Fail(status);
    return std::optional<std::u16string>(U(name.data(), std::min<DWORD>(units, nameRoom)));
  }

  Result<> DeleteKey() override {
    // NtDeleteKey acts on the handle itself, so the DELETE right that the backup and restore
    // privileges granted at the open is the one that counts; RegDeleteKeyW would open the key
    // again without them.
    using NtDeleteKeyFn = LONG(NTAPI*)(HANDLE);
    using StatusToErrorFn = ULONG(NTAPI*)(LONG);
    static const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    static const auto deleteKey = ntdll ? reinterpret_cast<NtDeleteKeyFn>(reinterpret_cast<void*>(
                                              GetProcAddress(ntdll, "NtDeleteKey")))
                                        : nullptr;
    static const auto toError = ntdll ? reinterpret_cast<StatusToErrorFn>(reinterpret_cast<void*>(
                                            GetProcAddress(ntdll, "RtlNtStatusToDosError")))
                                      : nullptr;
    if (!deleteKey || !toError)
      return Fail(ERROR_PROC_NOT_FOUND);
    LONG status = deleteKey(key_.get());
    if (status >= 0)
      return {};
    return Fail(WinError(toError(status)));
  }

  Result<> Flush() override { return ResultOfCode(RegFlushKey(key_.get())); }

 private:
  UniqueKey key_;
};

Result<std::unique_ptr<RegKey>> Wrap(LSTATUS status, UniqueKey key) {
  if (status != ERROR_SUCCESS)
    return Fail(status);
  return std::unique_ptr<RegKey>(std::make_unique<Win32RegKey>(std::move(key)));
}

}  // namespace

Result<std::unique_ptr<RegKey>> Win32Registry::RegOpenKeyEx(const std::u16string& path,
                                                            uint32_t options, uint32_t samDesired) {
  if (HasEmbeddedNul(path))
    return Fail(ERROR_INVALID_PARAMETER);
  UniqueKey key;
  LSTATUS status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, W(path), options, samDesired, key.out());
  return Wrap(status, std::move(key));
}

Result<std::unique_ptr<RegKey>> Win32Registry::RegCreateKeyEx(const std::u16string& path,
                                                              uint32_t options,
                                                              uint32_t samDesired) {
  if (HasEmbeddedNul(path))
    return Fail(ERROR_INVALID_PARAMETER);
  UniqueKey key;
  DWORD disposition = 0;
  LSTATUS status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, W(path), 0, nullptr, options, samDesired,
                                   nullptr, key.out(), &disposition);
  return Wrap(status, std::move(key));
}

Result<> Win32Registry::RegLoadKey(const std::u16string& subKey, const std::u16string& file) {
  if (HasEmbeddedNul(subKey) || HasEmbeddedNul(file))
    return Fail(ERROR_INVALID_PARAMETER);
  return ResultOfCode(RegLoadKeyW(HKEY_LOCAL_MACHINE, W(subKey), W(file)));
}

Result<> Win32Registry::RegUnLoadKey(const std::u16string& subKey) {
  if (HasEmbeddedNul(subKey))
    return Fail(ERROR_INVALID_PARAMETER);
  return ResultOfCode(RegUnLoadKeyW(HKEY_LOCAL_MACHINE, W(subKey)));
}

Result<> Win32Registry::RegSaveKey(const std::u16string& subKey, const std::u16string& file) {
  if (HasEmbeddedNul(subKey) || HasEmbeddedNul(file))
    return Fail(ERROR_INVALID_PARAMETER);
  UniqueKey key;
  LSTATUS status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, W(subKey), REG_OPTION_BACKUP_RESTORE,
                                 KEY_READ | KEY_WOW64_64KEY, key.out());
  if (status == ERROR_SUCCESS)
    status = RegSaveKeyW(key.get(), W(file), nullptr);
  // The file is made the administrators', as the package folder's other files: under the policy
  // that gives what administrators make to their own account, a copy owned by that account would
  // pass for someone else's and be removed the next time. The owner is set on the saved file
  // rather than passed to RegSaveKeyW, which Wine refuses with a descriptor (error 1305); the
  // file lies in the administrators' own folder meanwhile. Not being able to set it is no failure
  // of the save: the copy is then only cleared by the next install, as any file not ours.
  if (status == ERROR_SUCCESS) {
    UniqueHandle saved(CreateFileW(W(file), READ_CONTROL | WRITE_OWNER, 0, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                   nullptr));
    if (saved)
      WriteOwner(saved.get(), kSidAdministrators);
  }
  return ResultOfCode(status);
}

}  // namespace lwp::win32
