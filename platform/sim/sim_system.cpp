// System facts: the kernel's shared data, the firmware probe, the process token and its
// privileges, GUIDs, Sleep and the restart request.
#include <chrono>
#include <cstring>
#include <ctime>

#include "platform/sim/sim_internal.h"

namespace lwp {

namespace {

// The privileges Windows knows, with the LUIDs LookupPrivilegeValue answers for them.
struct KnownPrivilege {
  const char16_t* name;
  uint32_t luid;
};
constexpr KnownPrivilege kPrivileges[] = {
    {u"SeCreateTokenPrivilege", 2},
    {u"SeAssignPrimaryTokenPrivilege", 3},
    {u"SeLockMemoryPrivilege", 4},
    {u"SeIncreaseQuotaPrivilege", 5},
    {u"SeMachineAccountPrivilege", 6},
    {u"SeTcbPrivilege", 7},
    {u"SeSecurityPrivilege", 8},
    {u"SeTakeOwnershipPrivilege", 9},
    {u"SeLoadDriverPrivilege", 10},
    {u"SeSystemProfilePrivilege", 11},
    {u"SeSystemtimePrivilege", 12},
    {u"SeProfileSingleProcessPrivilege", 13},
    {u"SeIncreaseBasePriorityPrivilege", 14},
    {u"SeCreatePagefilePrivilege", 15},
    {u"SeCreatePermanentPrivilege", 16},
    {u"SeBackupPrivilege", 17},
    {u"SeRestorePrivilege", 18},
    {u"SeShutdownPrivilege", 19},
    {u"SeDebugPrivilege", 20},
    {u"SeAuditPrivilege", 21},
    {u"SeSystemEnvironmentPrivilege", 22},
    {u"SeChangeNotifyPrivilege", 23},
    {u"SeRemoteShutdownPrivilege", 24},
    {u"SeUndockPrivilege", 25},
    {u"SeSyncAgentPrivilege", 26},
    {u"SeEnableDelegationPrivilege", 27},
    {u"SeManageVolumePrivilege", 28},
    {u"SeImpersonatePrivilege", 29},
    {u"SeCreateGlobalPrivilege", 30},
    {u"SeTrustedCredManAccessPrivilege", 31},
    {u"SeRelabelPrivilege", 32},
    {u"SeIncreaseWorkingSetPrivilege", 33},
    {u"SeTimeZonePrivilege", 34},
    {u"SeCreateSymbolicLinkPrivilege", 35},
    {u"SeDelegateSessionUserImpersonatePrivilege", 36},
};

const KnownPrivilege* PrivilegeByName(const std::u16string& name) {
  for (const KnownPrivilege& p : kPrivileges)
    if (SameName(p.name, name))
      return &p;
  return nullptr;
}

const KnownPrivilege* PrivilegeByLuid(const Luid& luid) {
  if (luid.highPart != 0)
    return nullptr;
  for (const KnownPrivilege& p : kPrivileges)
    if (p.luid == luid.lowPart)
      return &p;
  return nullptr;
}

constexpr uint32_t kSePrivilegeRemoved = 0x4;

}  // namespace

// --- facts
// ------------------------------------------------------------------------------------------

void SimMachine::SetSystemRoot(const std::u16string& systemRoot) {
  std::lock_guard lock(mu_);
  systemRoot_ = systemRoot;
  windowsDirectory_ = systemRoot;
}

void SimMachine::SetWindowsDirectory(const std::u16string& directory) {
  std::lock_guard lock(mu_);
  windowsDirectory_ = directory;
}

void SimMachine::SetVersion(uint32_t major, uint32_t minor, uint32_t build) {
  std::lock_guard lock(mu_);
  major_ = major;
  minor_ = minor;
  build_ = build;
}

void SimMachine::SetNativeMachine(uint16_t machine) {
  std::lock_guard lock(mu_);
  nativeMachine_ = machine;
}

void SimMachine::SetLongMode(bool longMode) {
  std::lock_guard lock(mu_);
  longMode_ = longMode;
}

void SimMachine::SetDefaultOwner(const std::u16string& sid) {
  std::lock_guard lock(mu_);
  defaultOwner_ = sid;
}

bool SimSystem::IsWow64Process() {
  m_.Record("IsWow64Process", {});
  std::lock_guard lock(m_.mu_);
  return m_.nativeMachine_ != win::IMAGE_FILE_MACHINE_I386_;
}

uint16_t SimSystem::NativeMachine() {
  m_.Record("NativeMachine", {});
  std::lock_guard lock(m_.mu_);
  return m_.nativeMachine_;
}

bool SimSystem::ProcessorHasLongMode() {
  m_.Record("ProcessorHasLongMode", {});
  std::lock_guard lock(m_.mu_);
  return m_.longMode_;
}

void SimMachine::SetFirmwareUefi(bool uefi) {
  std::lock_guard lock(mu_);
  uefi_ = uefi;
}

bool SimMachine::FirmwareIsUefi() const {
  std::lock_guard lock(mu_);
  return uefi_;
}

KernelSharedData SimSystem::ReadKernelSharedData() {
  m_.Record("ReadKernelSharedData", {});
  std::lock_guard lock(m_.mu_);
  return KernelSharedData{m_.systemRoot_, m_.major_, m_.minor_, m_.build_};
}

std::u16string SimSystem::GetWindowsDirectory() {
  m_.Record("GetWindowsDirectory", {});
  std::lock_guard lock(m_.mu_);
  return m_.windowsDirectory_;
}

// --- privileges ---------------------------------------------------------------------------------

void SimMachine::SetPrivilegesHeld(const std::vector<std::u16string>& names) {
  std::lock_guard lock(mu_);
  privileges_.clear();
  for (const auto& n : names) privileges_[UpperCase(n)] = false;
}

void SimMachine::SetPrivilegeEnabled(const std::u16string& name, bool enabled) {
  std::lock_guard lock(mu_);
  privileges_[UpperCase(name)] = enabled;
}

bool SimMachine::PrivilegeEnabled(const std::u16string& name) const {
  std::lock_guard lock(mu_);
  auto it = privileges_.find(UpperCase(name));
  return it != privileges_.end() && it->second;
}

Result<Luid> SimSystem::LookupPrivilegeValue(const std::u16string& name) {
  m_.Record("LookupPrivilegeValue", {Utf8(name)});
  if (WinError e = m_.Failing("LookupPrivilegeValue"))
    return Fail(e);
  const KnownPrivilege* p = PrivilegeByName(name);
  if (!p)
    return Fail(win::ERROR_NO_SUCH_PRIVILEGE_);
  return Luid{p->luid, 0};
}

class SimMachine::SimToken : public Token {
 public:
  SimToken(SimMachine* machine, uint32_t access) : machine_(machine), access_(access) {}

  Result<> AdjustPrivilege(const Luid& luid, uint32_t attributes) override {
    machine_->Record("AdjustTokenPrivileges", {std::to_string(luid.lowPart), Hex32(attributes)});
    if (WinError e = machine_->Failing("AdjustTokenPrivileges"))
      return Fail(e);
    if (!(access_ & win::TOKEN_ADJUST_PRIVILEGES_))
      return Fail(win::ERROR_ACCESS_DENIED_);
    std::lock_guard lock(machine_->mu_);
    const KnownPrivilege* p = PrivilegeByLuid(luid);
    if (!p)
      return Fail(win::ERROR_NO_SUCH_PRIVILEGE_);
    // A privilege the token does not hold is left alone (Windows' call succeeds, saying
    // ERROR_NOT_ALL_ASSIGNED).
    auto it = machine_->privileges_.find(UpperCase(p->name));
    if (it == machine_->privileges_.end())
      return Fail(win::ERROR_NOT_ALL_ASSIGNED_);
    if (attributes & kSePrivilegeRemoved)
      machine_->privileges_.erase(it);
    else
      it->second = (attributes & win::SE_PRIVILEGE_ENABLED_) != 0;
    return {};
  }

 private:
  SimMachine* machine_;
  uint32_t access_;
};

Result<std::unique_ptr<Token>> SimSystem::OpenProcessToken(uint32_t access) {
  m_.Record("OpenProcessToken", {Hex32(access)});
  if (WinError e = m_.Failing("OpenProcessToken"))
    return Fail(e);
  return std::unique_ptr<Token>(std::make_unique<SimMachine::SimToken>(&m_, access));
}

// --- GUIDs, waiting, restart
// ------------------------------------------------------------------------

void SimMachine::SeedGuids(uint64_t seed) {
  std::lock_guard lock(mu_);
  guidRandom_.seed(seed);
}

void SimMachine::QueueGuid(const Guid& guid) {
  std::lock_guard lock(mu_);
  queuedGuids_.push_back(guid);
}

Result<Guid> SimSystem::CoCreateGuid() {
  m_.Record("CoCreateGuid", {});
  if (WinError e = m_.FailingThisCall())
    return Fail(e);
  std::lock_guard lock(m_.mu_);
  if (!m_.queuedGuids_.empty()) {
    Guid g = m_.queuedGuids_.front();
    m_.queuedGuids_.erase(m_.queuedGuids_.begin());
    return g;
  }
  // A version 4 GUID, as Windows makes them.
  uint8_t bytes[16];
  uint64_t a = m_.guidRandom_(), b = m_.guidRandom_();
  std::memcpy(bytes, &a, 8);
  std::memcpy(bytes + 8, &b, 8);
  Guid g = Guid::FromBytes(bytes);
  g.data3 = uint16_t((g.data3 & 0x0FFF) | 0x4000);
  g.data4[0] = uint8_t((g.data4[0] & 0x3F) | 0x80);
  return g;
}

LocalTime SimSystem::GetLocalTime() {
  m_.Record("GetLocalTime", {});
  auto now = std::chrono::system_clock::now();
  std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm parts{};
  localtime_r(&seconds, &parts);
  LocalTime t;
  t.year = uint16_t(parts.tm_year + 1900);
  t.month = uint16_t(parts.tm_mon + 1);
  t.day = uint16_t(parts.tm_mday);
  t.hour = uint16_t(parts.tm_hour);
  t.minute = uint16_t(parts.tm_min);
  t.second = uint16_t(parts.tm_sec);
  t.milliseconds = uint16_t(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  return t;
}

void SimSystem::Sleep(uint32_t milliseconds) {
  m_.Record("Sleep", {std::to_string(milliseconds)});
  std::lock_guard lock(m_.mu_);
  m_.sleeps_.push_back(milliseconds);
}

Result<> SimSystem::InitiateSystemShutdownEx(uint32_t timeout, bool forceAppsClosed, bool reboot,
                                             uint32_t reason) {
  m_.Record("InitiateSystemShutdownEx",
            {std::to_string(timeout), forceAppsClosed ? "true" : "false", reboot ? "true" : "false",
             Hex32(reason)});
  if (WinError e = m_.Failing("InitiateSystemShutdownEx"))
    return Fail(e);
  std::lock_guard lock(m_.mu_);
  if (!m_.PrivilegeEnabled(u"SeShutdownPrivilege"))
    return Fail(win::ERROR_PRIVILEGE_NOT_HELD_);
  m_.shutdowns_.push_back(SimShutdownRequest{timeout, forceAppsClosed, reboot, reason});
  return {};
}

}  // namespace lwp
