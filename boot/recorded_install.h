// The install driver with its way back: before the store is first changed, the elements the
// install changes are recorded and the whole store is copied beside the package; once the entry
// is in place, the record goes into its loader object. Each step is written to the run log.
#pragma once

#include "boot/install.h"
#include "system/step_result.h"
#include "system/system_environment.h"

namespace lwp {

class DiskInventory;

// The install both installs run: InstallCheckedWinPe with the record around it, answering what
// it answered. The package files are checked and held first (CheckAndHoldInstallFiles): a
// failure there records and changes nothing. A record or copy that cannot be made is logged and
// never stops the install. `suspendProtection`: BitLocker on the image's drive is suspended for
// one restart as the install's last change before the boot sequence (InstallCheckedWinPe).
// `entryPlaced` is handed on to InstallCheckedWinPe: the tests' way to act at the moment the
// entry stands and is not yet the next start.
StepResult InstallWinPeWithRecord(const SystemEnvironment& env, const DiskInventory& inventory,
                                  char16_t storeLetter, char16_t ramdiskLetter,
                                  bool suspendProtection = false,
                                  const EntryPlacedHook& entryPlaced = {});

}  // namespace lwp
