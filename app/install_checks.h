// The preconditions of an install, one row each: what is checked, when, and the exit code whose
// row in app/messages.h holds the message the window shows and the console prints. The windowed
// and the unattended install both run these rows, so neither can skip a check or tell it
// differently.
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

// When a row is checked. The window asks the user between the two, so nothing the user is asked
// about is offered on a machine that fails a check of the first.
enum class CheckStage { BeforeQuestion, BeforeDownload };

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
  ExitCode exitCode;  // its text and meaning are the row of app/messages.h
  CheckStage stage;
  bool (*passes)(CheckRun& run);
  // Shown by the window, printed by the console.
  const char16_t* message() const;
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

}  // namespace lwp
