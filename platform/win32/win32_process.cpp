// Child processes (the boot editor) and the process token's privileges.
#include "platform/win32/win32_internal.h"

namespace lwp::win32 {

namespace {

class Win32Process final : public Process {
 public:
  explicit Win32Process(UniqueHandle process) : process_(std::move(process)) {}

  bool WaitInfinite() override {
    if (WaitForSingleObject(process_.get(), INFINITE) != WAIT_OBJECT_0) {
      FailWithLastError();
      return false;
    }
    return true;
  }

  std::optional<uint32_t> ExitCode() override {
    DWORD code = 0;
    if (!GetExitCodeProcess(process_.get(), &code)) {
      FailWithLastError();
      return std::nullopt;
    }
    return uint32_t(code);
  }

 private:
  UniqueHandle process_;
};

class Win32Token final : public Token {
 public:
  explicit Win32Token(UniqueHandle token) : token_(std::move(token)) {}

  bool AdjustPrivilege(const Luid& luid, uint32_t attributes) override {
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Luid.LowPart = luid.lowPart;
    privileges.Privileges[0].Luid.HighPart = luid.highPart;
    privileges.Privileges[0].Attributes = attributes;
    BOOL ok = AdjustTokenPrivileges(token_.get(), FALSE, &privileges, sizeof privileges, nullptr,
                                    nullptr);
    // Success may still carry ERROR_NOT_ALL_ASSIGNED, as GetLastError tells it.
    FailWithLastError();
    return ok != FALSE;
  }

 private:
  UniqueHandle token_;
};

}  // namespace

Opened<Process> Win32PlatformImpl::CreateProcess(const std::u16string& applicationName,
                                                 const std::u16string& commandLine,
                                                 uint16_t showWindow) {
  Opened<Process> opened;
  if (HasEmbeddedNul(applicationName) || HasEmbeddedNul(commandLine)) {
    opened.error = FailWith(ERROR_INVALID_PARAMETER);
    return opened;
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = showWindow;
  // CreateProcessW may write into the command line, so it gets a copy of its own.
  std::vector<wchar_t> line(commandLine.size() + 1, L'\0');
  std::memcpy(line.data(), commandLine.data(), commandLine.size() * sizeof(wchar_t));
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(WOrNull(applicationName), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &info)) {
    opened.error = FailWithLastError();
    return opened;
  }
  UniqueHandle thread(info.hThread);
  opened.object = std::make_unique<Win32Process>(UniqueHandle(info.hProcess));
  return opened;
}

Opened<Token> Win32PlatformImpl::OpenProcessToken(uint32_t access) {
  Opened<Token> opened;
  HANDLE token = nullptr;
  if (!::OpenProcessToken(GetCurrentProcess(), access, &token)) {
    opened.error = FailWithLastError();
    return opened;
  }
  opened.object = std::make_unique<Win32Token>(UniqueHandle(token));
  return opened;
}

std::optional<Luid> Win32PlatformImpl::LookupPrivilegeValue(const std::u16string& name) {
  if (HasEmbeddedNul(name))
    return FailWith(ERROR_INVALID_PARAMETER), std::nullopt;
  LUID luid{};
  if (!LookupPrivilegeValueW(nullptr, W(name), &luid)) {
    FailWithLastError();
    return std::nullopt;
  }
  return Luid{luid.LowPart, luid.HighPart};
}

}  // namespace lwp::win32
