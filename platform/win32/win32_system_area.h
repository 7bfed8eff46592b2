// The system area of the real platform: the running Windows' facts, the process token, child
// processes, named mutexes, GUIDs, time, the restart and the ANSI code page (win32_system.cpp,
// win32_process.cpp, win32_objects.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/system_services.h"

namespace lwp::win32 {

class Win32System final : public SystemServices {
 public:
  std::u16string GetWindowsDirectory() override;
  Result<std::unique_ptr<Process>> CreateProcess(const std::u16string& applicationName,
                                                 const std::u16string& commandLine,
                                                 uint16_t showWindow) override;
  Result<NamedMutex> CreateNamedMutex(const std::u16string& name) override;
  Result<std::unique_ptr<Token>> OpenProcessToken(uint32_t access) override;
  Result<Luid> LookupPrivilegeValue(const std::u16string& name) override;
  bool RunsAsLocalSystem() override;
  KernelSharedData ReadKernelSharedData() override;
  Result<Guid> CoCreateGuid() override;
  LocalTime GetLocalTime() override;
  void Sleep(uint32_t milliseconds) override;
  Result<> InitiateSystemShutdownEx(uint32_t timeout, bool forceAppsClosed, bool reboot,
                                    uint32_t reason) override;
  bool IsWow64Process() override;
  uint16_t NativeMachine() override;
  bool ProcessorHasLongMode() override;
  uint32_t AnsiCodePage() override;
  Result<std::u16string> MultiByteToWide(const std::string& ansi) override;
  Result<std::string> WideToMultiByte(const std::u16string& wide) override;
};

}  // namespace lwp::win32
