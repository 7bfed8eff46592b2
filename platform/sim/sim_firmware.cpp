// The firmware's variables: BootOrder, BootNext and the boot options Windows and other loaders
// write, read and written through the calls the program makes.
#include "platform/sim/sim_internal.h"
#include "platform/sim/sim_load_option.h"
#include "platform/sim/sim_machine.h"
#include "text/wide.h"

namespace lwp {

namespace {

const Guid kEspType{0xC12A7328, 0xF81F, 0x11D2, {0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E, 0xC9, 0x3B}};
constexpr uint64_t kSectorBytes = 512;

}  // namespace

void SimMachine::SetFirmwareVariables(FirmwareVariableMap variables) {
  std::lock_guard lock(mu_);
  firmwareVariables_ = std::move(variables);
}

SimMachine::FirmwareVariableMap SimMachine::FirmwareVariables() const {
  std::lock_guard lock(mu_);
  if (!uefi_)
    return {};
  return firmwareVariables_ ? *firmwareVariables_ : DefaultFirmwareVariables();
}

void SimMachine::SetFirmwareIgnoresBootNext(bool ignores) {
  std::lock_guard lock(mu_);
  firmwareIgnoresBootNext_ = ignores;
}

SimMachine::FirmwareVariableMap& SimMachine::FirmwareVariablesLocked() {
  if (!firmwareVariables_)
    firmwareVariables_ = DefaultFirmwareVariables();
  return *firmwareVariables_;
}

SimMachine::FirmwareVariableMap SimMachine::DefaultFirmwareVariables() const {
  for (const SimDisk& d : disks_) {
    if (d.style != win::PARTITION_STYLE_GPT_)
      continue;
    for (const SimPartition& p : d.partitions) {
      if (!p.number || !(p.gptType == kEspType))
        continue;
      simfw::SimLoadOption option;
      option.description = "Windows Boot Manager";
      option.hasPartition = true;
      option.partitionNumber = p.number;
      option.partitionStart = uint64_t(p.offset) / kSectorBytes;
      option.partitionLength = uint64_t(p.length) / kSectorBytes;
      option.partition = p.gptId;
      option.path = "\\EFI\\Microsoft\\Boot\\bootmgfw.efi";
      return {{u"Boot0000", simfw::BuildLoadOption(option)}, {u"BootOrder", {0, 0}}};
    }
  }
  return {};
}

WinError SimMachine::FirmwareCallError(const std::u16string& guid) {
  if (!uefi_)
    return win::ERROR_INVALID_FUNCTION_;
  if (!PrivilegeEnabled(u"SeSystemEnvironmentPrivilege"))
    return win::ERROR_PRIVILEGE_NOT_HELD_;
  if (!EqualsIgnoreCase(guid, win::EFI_GLOBAL_VARIABLE_))
    return simerr::ERROR_ENVVAR_NOT_FOUND_;
  return 0;
}

std::optional<std::vector<uint8_t>> SimMachine::ReadFirmwareVariable(const std::u16string& name,
                                                                     const std::u16string& guid) {
  Record("GetFirmwareEnvironmentVariable", {Utf8(name), Utf8(guid)});
  WinError error = Failing("GetFirmwareEnvironmentVariable");
  std::lock_guard lock(mu_);
  if (!error)
    error = FirmwareCallError(guid);
  if (!error) {
    FirmwareVariableMap& variables = FirmwareVariablesLocked();
    if (auto it = variables.find(name); it != variables.end())
      return it->second;
    error = simerr::ERROR_ENVVAR_NOT_FOUND_;
  }
  SetLastError(error);
  return std::nullopt;
}

bool SimMachine::WriteFirmwareVariable(const std::u16string& name, const std::u16string& guid,
                                       const std::vector<uint8_t>& bytes) {
  Record("SetFirmwareEnvironmentVariable", {Utf8(name), Utf8(guid), std::to_string(bytes.size())});
  WinError error = Failing("SetFirmwareEnvironmentVariable");
  std::lock_guard lock(mu_);
  if (!error)
    error = FirmwareCallError(guid);
  if (!error) {
    FirmwareVariableMap& variables = FirmwareVariablesLocked();
    // The firmware keeps its variables in flash as each write answers: no power cut loses one.
    if (bytes.empty()) {
      if (!variables.erase(name))
        error = simerr::ERROR_ENVVAR_NOT_FOUND_;
    } else if (!(firmwareIgnoresBootNext_ && name == u"BootNext")) {
      variables[name] = bytes;
    }
  }
  if (!error)
    return true;
  SetLastError(error);
  return false;
}

}  // namespace lwp
