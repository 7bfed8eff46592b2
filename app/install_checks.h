// The preconditions of an install, one row each: what is checked, the message the window shows
// and the console prints, and the exit code of the run without windows. The windowed and the
// unattended install both run these rows, and the exit-code list is made from them, so a message
// and its code cannot drift apart between the three.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/exit_codes.h"
#include "boot/volume_protection.h"
#include "system/step_result.h"
#include "system/system_environment.h"

namespace lwp {

struct InstallChoice;
class DiskInventory;

// The free space both installs ask for before the download; the package itself may need more,
// which only its download can tell.
inline constexpr uint64_t kRequiredFreeBytes = 0x40000000ull;  // 1 GiB

inline constexpr char16_t kTooLittleSpaceMessage[] = u"安装分区空闲空间必须大于1GB";
inline constexpr char16_t kFreeSpaceUnknownMessage[] = u"获取安装分区信息失败";
inline constexpr char16_t kDownloadFailedMessage[] = u"WINPE下载失败";
inline constexpr char16_t kInstallFailedMessage[] = u"本地WINPE安装失败";
inline constexpr char16_t kBitLockerSuspendFailedMessage[] = u"暂停BitLocker保护失败";

// When a row is checked. The window asks the user between the first two stages, so nothing the
// user is asked about is offered on a machine that fails a check of the first; the last stage's
// rows have no check of their own: the download's and the install's outcome pick them.
enum class CheckStage { BeforeQuestion, BeforeDownload, Outcome };

// What the checks of one run have found so far; a later row may use what an earlier one read,
// so the drive is asked for its free space once.
struct CheckRun {
  const SystemEnvironment& env;
  const InstallChoice& choice;
  const DiskInventory& inventory;
  // Whether BitLocker protection that is on may be suspended for one restart: the window asks
  // the user, /install needs /suspend-bitlocker.
  bool suspendAllowed = true;
  std::optional<VolumeProtectionFacts> protection;  // of the system partition, once read
  std::optional<uint64_t> freeBytes;
  StepResult why;  // the failed step behind a failed check, where one ran
  // What the console adds to the message: the failed step, a Windows error, the free MiB.
  std::u16string detail;
};

struct InstallCheck {
  ExitCode exitCode;
  const char16_t* message;  // shown by the window, printed by the console
  const char16_t* meaning;  // the exit-code list's English words after the message
  CheckStage stage;
  bool (*passes)(CheckRun& run);  // nullptr in the Outcome stage
};

// Every row, in the order the installs run them.
const std::vector<InstallCheck>& InstallChecks();

struct CheckFailure {
  const InstallCheck* check = nullptr;  // nullptr: every check of the stage passed
  StepResult why;
  std::u16string detail;
  // BitLocker on the system partition, when the stage read it: the question and the install
  // go by it.
  std::optional<VolumeProtectionFacts> protection;
};

// Runs the rows of `stage` in order and stops at the first that fails.
CheckFailure RunInstallChecks(const SystemEnvironment& env, const InstallChoice& choice,
                              const DiskInventory& inventory, CheckStage stage,
                              bool suspendAllowed = true);

// Whether the protection read by the checks must be suspended for one restart.
bool NeedsSuspension(const CheckFailure& checked);

// The row whose message and exit code a failed install shows: the suspension's own, or the
// install's.
const InstallCheck& InstallFailureRow(const StepResult& failure);

}  // namespace lwp
