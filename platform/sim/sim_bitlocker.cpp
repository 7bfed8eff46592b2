// BitLocker as WMI's Win32_EncryptableVolume shows it: a volume's protection status and key
// protectors, its suspension for a number of Windows starts, and its resumption. A machine
// without the namespace answers every call as Wine and editions without BitLocker do.
#include "platform/sim/sim_internal.h"
#include "platform/sim/sim_machine.h"
#include "text/wide.h"

namespace lwp {

namespace {

constexpr WinError kSecureKeyRequired = 0x80310007;  // FVE_E_SECURE_KEY_REQUIRED

// The first Windows version whose DisableKeyProtectors takes a restart count.
bool HasRestartCount(uint32_t major, uint32_t minor) {
  // 6.1 (Windows 7) gives false; 6.2 (Windows 8) and 10.0 give true.
  return major > 6 || (major == 6 && minor >= 2);
}

}  // namespace

void SimMachine::SetBitLockerNamespace(bool present) {
  std::lock_guard lock(mu_);
  bitLockerNamespace_ = present;
}

bool SimMachine::BitLockerNamespace() const {
  std::lock_guard lock(mu_);
  return bitLockerNamespace_;
}

void SimMachine::SetBitLocker(size_t volume, const std::optional<SimBitLocker>& state) {
  std::lock_guard lock(mu_);
  if (volume < volumes_.size())
    volumes_[volume].bitLocker = state;
}

// Counts one Windows start against the volume's suspension. A count of 2 goes to 1 on the first
// start and to 0 on the second, which turns protection on again. A count of 0 means suspended
// until resumed: the test before the decrement keeps it from wrapping round.
void SimMachine::WindowsStarted(size_t volume) {
  std::lock_guard lock(mu_);
  if (volume >= volumes_.size() || !volumes_[volume].bitLocker)
    return;
  SimBitLocker& b = *volumes_[volume].bitLocker;
  if (b.protection == SimBitLocker::Protection::Suspended && b.suspendCount > 0 &&
      --b.suspendCount == 0)
    b.protection = SimBitLocker::Protection::On;
}

// Returns the volume's index with `error` 0, or -1 with `error` set. It takes no lock, so the
// caller must hold mu_ and keep it while using the index. A malformed drive is answered before a
// missing namespace, and that before an unknown letter; "c:" and "C:" find the same volume.
int SimMachine::EncryptableVolume(const std::u16string& drive, WinError& error) const {
  error = 0;
  const char16_t letter = drive.size() == 2 && drive[1] == u':' ? FoldUpper(drive[0]) : 0;
  if (letter < u'A' || letter > u'Z') {
    error = win::WBEM_E_INVALID_PARAMETER_;
    return -1;
  }
  if (!bitLockerNamespace_) {
    error = win::WBEM_E_INVALID_NAMESPACE_;
    return -1;
  }
  // Only volumes on disks with a letter of their own are listed by their DriveLetter.
  for (size_t v = 0; v < volumes_.size(); ++v)
    if (volumes_[v].letter && FoldUpper(volumes_[v].letter) == letter &&
        !volumes_[v].extents.empty())
      return int(v);
  error = win::WBEM_E_NOT_FOUND_;
  return -1;
}

Result<VolumeProtection> SimStorage::QueryVolumeProtection(const std::u16string& drive) {
  machine_.Record("QueryVolumeProtection", {Utf8(drive)});
  WinError error = machine_.Failing("QueryVolumeProtection");
  std::lock_guard lock(machine_.mu_);
  int volume = -1;
  if (!error)
    volume = machine_.EncryptableVolume(drive, error);
  if (error)
    return lwp::Fail(error);
  VolumeProtection answer;
  // A volume without BitLocker state keeps the default answer. Suspended and off both give status
  // 0; only the listed protectors tell them apart.
  if (const std::optional<SimBitLocker>& b = machine_.volumes_[size_t(volume)].bitLocker) {
    answer.status = b->protection == SimBitLocker::Protection::On ? 1 : 0;
    if (b->protection != SimBitLocker::Protection::Off)
      answer.protectorTypes = b->protectors;
  }
  return answer;
}

Result<> SimStorage::SuspendVolumeProtection(const std::u16string& drive, uint32_t restarts) {
  machine_.Record("SuspendVolumeProtection", {Utf8(drive), std::to_string(restarts)});
  WinError error = machine_.Failing("SuspendVolumeProtection");
  std::lock_guard lock(machine_.mu_);
  int volume = -1;
  if (!error)
    volume = machine_.EncryptableVolume(drive, error);
  // The drive's own error wins over this one. A restart count of 0, suspended until resumed, is
  // accepted on every version; a count of 1 on 6.1 is refused.
  if (!error && restarts && !HasRestartCount(machine_.major_, machine_.minor_))
    error = win::WBEM_E_INVALID_METHOD_PARAMETERS_;
  if (!error) {
    std::optional<SimBitLocker>& b = machine_.volumes_[size_t(volume)].bitLocker;
    if (!b)
      error = win::FVE_E_NOT_ACTIVATED_;
    else if (b->protection != SimBitLocker::Protection::Off) {
      // Suspending again replaces the count that was left. A volume with protection off succeeds
      // unchanged.
      b->protection = SimBitLocker::Protection::Suspended;
      b->suspendCount = restarts;
    }
  }
  return ResultOfCode(error);
}

Result<> SimStorage::ResumeVolumeProtection(const std::u16string& drive) {
  machine_.Record("ResumeVolumeProtection", {Utf8(drive)});
  WinError error = machine_.Failing("ResumeVolumeProtection");
  std::lock_guard lock(machine_.mu_);
  int volume = -1;
  if (!error)
    volume = machine_.EncryptableVolume(drive, error);
  if (!error) {
    std::optional<SimBitLocker>& b = machine_.volumes_[size_t(volume)].bitLocker;
    // Off is not a suspension, so it cannot be undone here: the call fails and the state stays.
    // Resuming a volume that is already on succeeds.
    if (!b)
      error = win::FVE_E_NOT_ACTIVATED_;
    else if (b->protection == SimBitLocker::Protection::Off)
      error = kSecureKeyRequired;
    else
      b->protection = SimBitLocker::Protection::On, b->suspendCount = 0;
  }
  return ResultOfCode(error);
}

}  // namespace lwp
