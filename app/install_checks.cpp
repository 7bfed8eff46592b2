#include "app/install_checks.h"

#include "app/install_choice.h"
#include "app/messages.h"
#include "download/transfer_error_text.h"
#include "platform/platform.h"
#include "platform/storage.h"
#include "system/free_space_reserve.h"
#include "system/run_log.h"
#include "system/system_environment.h"
#include "system/winpe_machine.h"
#include "text/format.h"

namespace lwp {

namespace {

bool DiskFound(CheckRun& run) {
  return run.choice.diskFound;
}
bool PartitionsFound(CheckRun& run) {
  return run.choice.partitionsFound;
}
bool BootPartitionFound(CheckRun& run) {
  return !run.choice.bootText.empty();
}
bool SystemFound(CheckRun& run) {
  return !run.choice.osLabel.empty();
}
// Only the running Windows' drive: an install elsewhere would start a WinPE for another system.
bool IsTheSystemDrive(CheckRun& run) {
  return run.choice.systemLetter == run.env.windowsDrive;
}
bool OutsideWinPe(CheckRun& run) {
  return !run.env.insideWinPE;
}
bool StartsWinPe(CheckRun& run) {
  run.why = CheckMachineStartsWinPe(run.env);
  if (!run.why)
    run.detail = DescribeFailure(run.why);
  return bool(run.why);
}
// BitLocker on the system partition, whose volume holds the image: read once, logged, and used
// by the two rows after this one.
bool ProtectionKnown(CheckRun& run) {
  run.protection = ReadVolumeProtection(run.inventory, run.choice.systemLetter);
  const std::u16string line = ProtectionLine(run.choice.systemLetter, *run.protection);
  LogLine(line);
  if (run.protection->state != VolumeProtectionFacts::State::Unknown)
    return true;
  run.why = StepResult::WindowsError(Step::BitLockerRead, run.protection->wmiError);
  run.detail = line;
  return false;
}
// Windows 7 has no restart count: a suspension would last until someone resumed it, and its EFI
// refresh would replace the boot manager BitLocker measured.
bool ProtectionSuspendable(CheckRun& run) {
  if (run.protection->state != VolumeProtectionFacts::State::On || CanSuspendForOneRestart(run.env))
    return true;
  run.why = StepResult::Failed(Step::BitLockerOn);
  run.detail = ProtectionLine(run.choice.systemLetter, *run.protection);
  return false;
}
bool SuspensionAllowed(CheckRun& run) {
  if (run.protection->state != VolumeProtectionFacts::State::On || run.suspendAllowed)
    return true;
  run.why = StepResult::Failed(Step::BitLockerOn);
  run.detail = ProtectionLine(run.choice.systemLetter, *run.protection) +
               u"; /suspend-bitlocker suspends it for one restart";
  return false;
}
bool FreeSpaceRead(CheckRun& run) {
  char16_t root[4] = {run.choice.systemLetter, u':', u'\\', 0};
  Result<uint64_t> freeBytes = Sys().storage().GetDiskFreeSpaceEx(root);
  if (!freeBytes) {
    run.detail = Format(u"Windows error %u", {unsigned(freeBytes.error())});
    return false;
  }
  run.freeBytes = *freeBytes;
  return true;
}
// FreeSpaceRead, the row before it, has read the free space.
bool EnoughFreeSpace(CheckRun& run) {
  // The run log's own lines on that drive do not count against the package.
  if (*run.freeBytes + RunLogBytesWritten() >= kReservedFreeBytes)
    return true;
  run.detail = Format(u"%u MiB free", {unsigned(*run.freeBytes >> 20)});
  return false;
}

}  // namespace

const char16_t* InstallCheck::message() const {
  return OutcomeOf(exitCode).text;
}

const std::vector<InstallCheck>& InstallChecks() {
  using enum CheckStage;
  static const std::vector<InstallCheck> checks = {
      {kExitNoDisk, BeforeQuestion, DiskFound},
      {kExitNoSystemPartition, BeforeQuestion, PartitionsFound},
      {kExitNoBootPartition, BeforeQuestion, BootPartitionFound},
      {kExitNoSystem, BeforeQuestion, SystemFound},
      {kExitNotTheSystemDrive, BeforeQuestion, IsTheSystemDrive},
      {kExitInsideWinPe, BeforeQuestion, OutsideWinPe},
      // Before the question: a PC that cannot start the WinPE is never offered the install.
      {kExitCannotStartWinPe, BeforeQuestion, StartsWinPe},
      // Before the question too: the question names a protection that is on.
      {kExitBitLockerUnknown, BeforeQuestion, ProtectionKnown},
      {kExitBitLockerWindows7, BeforeQuestion, ProtectionSuspendable},
      {kExitBitLockerOn, BeforeQuestion, SuspensionAllowed},
      {kExitFreeSpaceUnknown, BeforeDownload, FreeSpaceRead},
      {kExitTooLittleSpace, BeforeDownload, EnoughFreeSpace},
  };
  return checks;
}

CheckFailure RunInstallChecks(const SystemEnvironment& env, const InstallChoice& choice,
                              const DiskInventory& inventory, CheckStage stage,
                              bool suspendAllowed) {
  CheckRun run{env, choice, inventory, suspendAllowed, std::nullopt, std::nullopt, {}, {}};
  for (const InstallCheck& check : InstallChecks()) {
    if (check.stage != stage)
      continue;
    if (!check.passes(run))
      return {&check, run.why, run.detail, run.protection};
  }
  return {nullptr, {}, {}, run.protection};
}

bool NeedsSuspension(const CheckFailure& checked) {
  return checked.protection && checked.protection->state == VolumeProtectionFacts::State::On;
}

}  // namespace lwp
