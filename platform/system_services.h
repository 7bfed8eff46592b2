// The system area of the platform: processes, the process's token, named objects, the running
// Windows' facts, time, identifiers, the ANSI code page and the restart.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"
#include "platform/win_types.h"

namespace lwp {

// A named kernel object the process holds open (a mutex from CreateMutexW). Closed by the
// destructor; the system closes it when the process ends.
class NamedObject {
 public:
  virtual ~NamedObject() = default;
};

// A running child process.
class Process {
 public:
  virtual ~Process() = default;
  virtual Result<> WaitInfinite() = 0;  // WaitForSingleObject(INFINITE)
  // GetExitCodeProcess once the process has ended.
  virtual Result<uint32_t> ExitCode() = 0;
};

// A process token opened by OpenProcessToken.
class Token {
 public:
  virtual ~Token() = default;
  // AdjustTokenPrivileges with one LUID_AND_ATTRIBUTES, DisableAllPrivileges FALSE, no previous
  // state asked for. Windows reports a privilege the token does not hold as a success with
  // ERROR_NOT_ALL_ASSIGNED; since nothing was enabled then, that is answered as a failure with
  // that code.
  virtual Result<> AdjustPrivilege(const Luid& luid, uint32_t attributes) = 0;
};

// The fields of a SYSTEMTIME that a person reads in a log.
struct LocalTime {
  uint16_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, milliseconds = 0;
};

// The system and its processes, reached through `Sys().system()`.
class SystemServices {
 public:
  virtual ~SystemServices() = default;

  // GetWindowsDirectoryW: the Windows folder of the running system ("C:\\Windows"). It cannot
  // fail on a running Windows short of a buffer too small, which the call sizes itself.
  virtual std::u16string GetWindowsDirectory() = 0;

  // CreateProcessW with the application name, a writable copy of the command line, no
  // inheritance, flags 0, and a STARTUPINFOW asking for `showWindow` (STARTF_USESHOWWINDOW).
  virtual Result<std::unique_ptr<Process>> CreateProcess(const std::u16string& applicationName,
                                                         const std::u16string& commandLine,
                                                         uint16_t showWindow) = 0;

  // CreateMutexW(nullptr, FALSE, name). When another process created the mutex first, the
  // handle is answered all the same (CreateMutexW's success with ERROR_ALREADY_EXISTS): the
  // mutex is then `existedBefore`.
  struct NamedMutex {
    std::unique_ptr<NamedObject> object;
    bool existedBefore = false;
  };
  virtual Result<NamedMutex> CreateNamedMutex(const std::u16string& name) = 0;

  virtual Result<std::unique_ptr<Token>> OpenProcessToken(uint32_t access) = 0;
  virtual Result<Luid> LookupPrivilegeValue(const std::u16string& name) = 0;
  // Whether the process runs as the local system account (its token's user is S-1-5-18).
  virtual bool RunsAsLocalSystem() = 0;

  virtual KernelSharedData ReadKernelSharedData() = 0;
  virtual Result<Guid> CoCreateGuid() = 0;
  // GetLocalTime.
  virtual LocalTime GetLocalTime() = 0;
  virtual void Sleep(uint32_t milliseconds) = 0;
  // InitiateSystemShutdownExW(nullptr, nullptr, timeout, forceAppsClosed, reboot, reason).
  virtual Result<> InitiateSystemShutdownEx(uint32_t timeout, bool forceAppsClosed, bool reboot,
                                            uint32_t reason) = 0;

  // IsWow64Process for this process: true when a 32-bit process runs on 64-bit Windows, where
  // the system redirects the running Windows' System32 folder to SysWOW64 and the real one is
  // reached through the alias Sysnative.
  virtual bool IsWow64Process() = 0;
  // The machine Windows itself runs on (IMAGE_FILE_MACHINE_*), as IsWow64Process2 answers it
  // where Windows has it (Windows 10 1709 and later). Without it, a WOW64 process runs on x64
  // Windows (AMD64) and any other on Windows of its own machine. A 32-bit x86 program answers
  // ARM64 on an ARM64 PC, where it runs emulated.
  virtual uint16_t NativeMachine() = 0;
  // Whether the processor can run 64-bit x86 code (long mode: CPUID 0x80000001, EDX bit 29), so
  // that a 64-bit x86 system could start on it; always so where 64-bit x86 Windows runs.
  virtual bool ProcessorHasLongMode() = 0;

  virtual uint32_t AnsiCodePage() = 0;
  // MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED) and WideCharToMultiByte(CP_ACP).
  virtual Result<std::u16string> MultiByteToWide(const std::string& ansi) = 0;
  virtual Result<std::string> WideToMultiByte(const std::u16string& wide) = 0;
};

}  // namespace lwp
