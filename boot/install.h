// The install driver: makes the WinPE entry the machine's next boot once the package is in place.
#pragma once

#include "system/step_result.h"

namespace lwp {

class DiskInventory;

// Reuses a usable entry, or writes a new one into the store, or creates one with the boot
// editor; then sets the boot manager's timeout to 3 seconds. `storeLetter` is the boot
// partition's, `ramdiskLetter` the drive holding \WINPE (the running Windows); the same order as
// the entry writers take. A failure is the store writer's when the boot editor failed as well.
StepResult InstallWinPe(const DiskInventory& inventory, char16_t storeLetter,
                        char16_t ramdiskLetter);

}  // namespace lwp
