// The simulated machine's system area (sim_system.cpp, sim_process.cpp, sim_mutex.cpp,
// sim_codepage.cpp): the running Windows' facts, the process token and its privileges, started
// programs, named mutexes, GUIDs, time, the restart request and the ANSI code page. Its state
// is the machine's (the registry and the firmware ask the same privileges); it records into
// the machine's one call sequence and takes the machine's lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/system_services.h"

namespace lwp {

class SimMachine;

class SimSystem final : public SystemServices {
 public:
  explicit SimSystem(SimMachine& machine) : m_(machine) {}
  SimSystem(const SimSystem&) = delete;
  SimSystem& operator=(const SimSystem&) = delete;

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
  LocalTime GetLocalTime() override;  // the host's local time
  void Sleep(uint32_t milliseconds) override;
  Result<> InitiateSystemShutdownEx(uint32_t timeout, bool forceAppsClosed, bool reboot,
                                    uint32_t reason) override;
  bool IsWow64Process() override;
  uint16_t NativeMachine() override;
  bool ProcessorHasLongMode() override;
  uint32_t AnsiCodePage() override;
  Result<std::u16string> MultiByteToWide(const std::string& ansi) override;
  Result<std::string> WideToMultiByte(const std::u16string& wide) override;

  // GetExitCodeProcess of a process this machine ran (its Process object asks): recorded, and
  // made to fail like any call.
  Result<uint32_t> GetExitCodeProcess(uint32_t exitCode);

 private:
  SimMachine& m_;
};

}  // namespace lwp
