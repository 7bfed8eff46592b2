// Child processes (the boot editor) and the process token's privileges.
#include "platform/win32/win32_internal.h"

namespace lwp::win32 {

namespace {

// Holds the process handle alone. Errors in this file go straight into the Result and are not kept
// in ThreadLastError.
class Win32Process final : public Process {
 public:
  explicit Win32Process(UniqueHandle process) : process_(std::move(process)) {}

  Result<> WaitInfinite() override {
    if (WaitForSingleObject(process_.get(), INFINITE) != WAIT_OBJECT_0)
      return Fail(GetLastError());
    return {};
  }

  // Call it after WaitInfinite: for a process still running Windows succeeds with STILL_ACTIVE
  // (259), which looks like an ordinary exit code.
  Result<uint32_t> ExitCode() override {
    DWORD code = 0;
    if (!GetExitCodeProcess(process_.get(), &code))
      return Fail(GetLastError());
    return uint32_t(code);
  }

 private:
  UniqueHandle process_;
};

class Win32Token final : public Token {
 public:
  explicit Win32Token(UniqueHandle token) : token_(std::move(token)) {}

  // Changes one privilege, named by a value from LookupPrivilegeValue: SE_PRIVILEGE_ENABLED turns
  // it on, 0 turns it off. The token must have been opened with TOKEN_ADJUST_PRIVILEGES.
  Result<> AdjustPrivilege(const Luid& luid, uint32_t attributes) override {
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Luid.LowPart = luid.lowPart;
    privileges.Privileges[0].Luid.HighPart = luid.highPart;
    privileges.Privileges[0].Attributes = attributes;
    BOOL ok = AdjustTokenPrivileges(token_.get(), FALSE, &privileges, sizeof privileges, nullptr,
                                    nullptr);
    // Success may still carry ERROR_NOT_ALL_ASSIGNED, as GetLastError tells it: nothing was
    // enabled then.
    const DWORD error = GetLastError();
    if (!ok || error != ERROR_SUCCESS)
      return Fail(error);
    return {};
  }

 private:
  UniqueHandle token_;
};

}  // namespace

Result<std::unique_ptr<Process>> Win32System::CreateProcess(const std::u16string& applicationName,
                                                            const std::u16string& commandLine,
                                                            uint16_t showWindow) {
  if (HasEmbeddedNul(applicationName) || HasEmbeddedNul(commandLine))
    return Fail(ERROR_INVALID_PARAMETER);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // Without this flag Windows ignores wShowWindow.
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = showWindow;
  // CreateProcessW may write into the command line, so it gets a copy of its own.
  std::vector<wchar_t> line(commandLine.size() + 1, L'\0');
  std::memcpy(line.data(), commandLine.data(), commandLine.size() * sizeof(wchar_t));
  PROCESS_INFORMATION info{};
  // With an empty application name Windows takes the program from the first word of the command
  // line, so a path with spaces needs quotes there. The child inherits no handles but gets this
  // process's environment and current folder.
  if (!CreateProcessW(WOrNull(applicationName), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &info))
    return Fail(GetLastError());
  // Owned only to be closed on return; closing it does not stop the child's thread.
  UniqueHandle thread(info.hThread);
  return std::unique_ptr<Process>(std::make_unique<Win32Process>(UniqueHandle(info.hProcess)));
}

Result<std::unique_ptr<Token>> Win32System::OpenProcessToken(uint32_t access) {
  HANDLE token = nullptr;
  // The leading :: picks the Windows function over this method of the same name.
  if (!::OpenProcessToken(GetCurrentProcess(), access, &token))
    return Fail(GetLastError());
  return std::unique_ptr<Token>(std::make_unique<Win32Token>(UniqueHandle(token)));
}

Result<Luid> Win32System::LookupPrivilegeValue(const std::u16string& name) {
  if (HasEmbeddedNul(name))
    return Fail(ERROR_INVALID_PARAMETER);
  LUID luid{};
  // The null system name means this machine. The value holds only until the next restart, so look
  // it up each time instead of storing it.
  if (!LookupPrivilegeValueW(nullptr, W(name), &luid))
    return Fail(GetLastError());
  return Luid{luid.LowPart, luid.HighPart};
}

}  // namespace lwp::win32
