// The simulated machine's firmware variables (sim_firmware.cpp): BootOrder, BootNext and the boot
// options, on a UEFI machine only. It records into its machine's one call sequence and takes the
// machine's lock; the firmware keeps each write as it answers, so a power cut loses none.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/firmware.h"

namespace lwp {

class SimMachine;

class SimFirmware final : public Firmware {
 public:
  using VariableMap = std::map<std::u16string, std::vector<uint8_t>>;

  explicit SimFirmware(SimMachine& machine) : m_(machine) {}
  SimFirmware(const SimFirmware&) = delete;
  SimFirmware& operator=(const SimFirmware&) = delete;

  Result<> GetFirmwareEnvironmentVariable(const std::u16string& name,
                                          const std::u16string& guid) override;
  Result<std::vector<uint8_t>> ReadFirmwareVariable(const std::u16string& name,
                                                    const std::u16string& guid) override;
  Result<> WriteFirmwareVariable(const std::u16string& name, const std::u16string& guid,
                                 const std::vector<uint8_t>& bytes) override;

 private:
  // The machine's set-up and inspection calls (SetFirmwareVariables...) reach the state here.
  friend class SimMachine;

  // Called with the machine's lock held.
  VariableMap DefaultVariables() const;
  VariableMap& VariablesLocked();  // the default made on first use
  // The error a variable call answers before it looks at the variable (0: none).
  WinError CallError(const std::u16string& guid) const;

  SimMachine& m_;
  std::optional<WinError> probeAnswer_;
  std::optional<VariableMap> variables_;  // none: the default, made when used
  bool ignoresBootNext_ = false;
};

}  // namespace lwp
