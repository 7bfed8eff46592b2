// The firmware's variables: BootOrder, BootNext and the boot options Windows and other loaders
// write, read and written through the calls the program makes.
#include "platform/sim/sim_internal.h"
#include "platform/sim/sim_load_option.h"
#include "platform/sim/sim_machine.h"
#include "text/wide.h"

namespace lwp {

namespace {

const Guid kEspType{0xC12A7328, 0xF81F, 0x11D2, {0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E, 0xC9, 0x3B}};
// Load options give a partition's start and length in sectors while SimPartition holds bytes, so
// both are divided by this.
constexpr uint64_t kSectorBytes = 512;

}  // namespace

// --- the machine's set-up and inspection -------------------------------------------------------

void SimMachine::SetFirmwareProbeAnswer(WinError error) {
  // Once set, this answer comes before the UEFI and privilege checks, but only in the probe; reads
  // and writes of variables ignore it.
  std::lock_guard lock(mu_);
  firmware_.probeAnswer_ = error;
}

// Replaces the whole set. An empty map still counts as set, so the default boot entry is not built
// afterwards.
void SimMachine::SetFirmwareVariables(FirmwareVariableMap variables) {
  std::lock_guard lock(mu_);
  firmware_.variables_ = std::move(variables);
}

// Returns a copy, and builds the defaults afresh without storing them, so looking at the variables
// does not fix them to the disks of that moment.
SimMachine::FirmwareVariableMap SimMachine::FirmwareVariables() const {
  std::lock_guard lock(mu_);
  if (!uefi_)
    return {};
  return firmware_.variables_ ? *firmware_.variables_ : firmware_.DefaultVariables();
}

void SimMachine::SetFirmwareIgnoresBootNext(bool ignores) {
  std::lock_guard lock(mu_);
  firmware_.ignoresBootNext_ = ignores;
}

// --- the firmware
// ---------------------------------------------------------------------------------

SimFirmware::VariableMap& SimFirmware::VariablesLocked() {
  // The caller holds mu_. The first read or write to get this far stores the defaults; later
  // changes to the disks no longer alter them.
  if (!variables_)
    variables_ = DefaultVariables();
  return *variables_;
}

// Only the first numbered EFI system partition on a GPT disk, in disk order, gets a boot entry.
// With none, the map is empty.
SimFirmware::VariableMap SimFirmware::DefaultVariables() const {
  for (const SimDisk& d : m_.disks_) {
    if (d.style != win::PARTITION_STYLE_GPT_)
      continue;
    for (const SimPartition& p : d.partitions) {
      if (!p.number || !(p.gptType == kEspType))
        continue;
      simfw::SimLoadOption option;
      option.description = "Windows Boot Manager";
      option.hasPartition = true;
      option.partitionNumber = p.number;
      // A partition at byte 1048576 starts at sector 2048; a remainder would be dropped.
      option.partitionStart = uint64_t(p.offset) / kSectorBytes;
      option.partitionLength = uint64_t(p.length) / kSectorBytes;
      option.partition = p.gptId;
      option.path = "\\EFI\\Microsoft\\Boot\\bootmgfw.efi";
      // BootOrder is a list of 16-bit numbers, so its two zero bytes are one entry, which names
      // Boot0000.
      return {{u"Boot0000", simfw::BuildLoadOption(option)}, {u"BootOrder", {0, 0}}};
    }
  }
  return {};
}

// Returns 0 when the call may go on. The order decides which error wins: without UEFI, a missing
// privilege or a foreign GUID is not reported. The caller holds mu_.
WinError SimFirmware::CallError(const std::u16string& guid) const {
  if (!m_.uefi_)
    return win::ERROR_INVALID_FUNCTION_;
  if (!m_.PrivilegeEnabled(u"SeSystemEnvironmentPrivilege"))
    return win::ERROR_PRIVILEGE_NOT_HELD_;
  if (!EqualsIgnoreCase(guid, win::EFI_GLOBAL_VARIABLE_))
    return simerr::ERROR_ENVVAR_NOT_FOUND_;
  return 0;
}

Result<> SimFirmware::GetFirmwareEnvironmentVariable(const std::u16string& name,
                                                     const std::u16string& guid) {
  m_.Record("GetFirmwareEnvironmentVariable", {Utf8(name), Utf8(guid)});
  std::lock_guard lock(m_.mu_);
  if (probeAnswer_)
    return ResultOfCode(*probeAnswer_);
  if (!m_.uefi_)
    return Fail(win::ERROR_INVALID_FUNCTION_);
  if (!m_.PrivilegeEnabled(u"SeSystemEnvironmentPrivilege"))
    return Fail(win::ERROR_PRIVILEGE_NOT_HELD_);
  return Fail(simerr::ERROR_NOACCESS_);  // no buffer for a variable that the probe never names
}

Result<std::vector<uint8_t>> SimFirmware::ReadFirmwareVariable(const std::u16string& name,
                                                               const std::u16string& guid) {
  m_.Record("GetFirmwareEnvironmentVariable", {Utf8(name), Utf8(guid)});
  WinError error = m_.Failing("GetFirmwareEnvironmentVariable");
  std::lock_guard lock(m_.mu_);
  // A failure chosen for the run wins over the machine's own checks.
  if (!error)
    error = CallError(guid);
  if (error)
    return Fail(error);
  VariableMap& variables = VariablesLocked();
  if (auto it = variables.find(name); it != variables.end())
    return it->second;
  return Fail(simerr::ERROR_ENVVAR_NOT_FOUND_);
}

Result<> SimFirmware::WriteFirmwareVariable(const std::u16string& name, const std::u16string& guid,
                                            const std::vector<uint8_t>& bytes) {
  m_.Record("SetFirmwareEnvironmentVariable",
            {Utf8(name), Utf8(guid), std::to_string(bytes.size())});
  WinError error = m_.Failing("SetFirmwareEnvironmentVariable");
  std::lock_guard lock(m_.mu_);
  if (!error)
    error = CallError(guid);
  if (error)
    return Fail(error);
  VariableMap& variables = VariablesLocked();
  // The firmware keeps its variables in flash as each write answers: no power cut loses one.
  if (bytes.empty()) {
    // An empty value deletes the variable, and deleting one that is absent fails. This also holds
    // for BootNext when its writes are ignored.
    if (!variables.erase(name))
      return Fail(simerr::ERROR_ENVVAR_NOT_FOUND_);
  } else if (!(ignoresBootNext_ && name == u"BootNext")) {
    // An ignored BootNext write skips this yet still returns success, so only reading it back
    // shows that nothing was stored.
    variables[name] = bytes;
  }
  return {};
}

}  // namespace lwp
