// The install driver: makes the WinPE entry the machine's next boot once the package is in place.
#pragma once

#include "system/package_check.h"
#include "system/step_result.h"

namespace lwp {

class DiskInventory;

// Checks the package files the install relies on against the local manifest and holds them
// (system/package_check.h): the image and the SDI file on the RAM disk's drive, and, when the
// install will refresh the EFI boot manager, its two files (CheckAndHoldEfiSources). A failure
// names the file check that failed; nothing is changed.
StepResult CheckAndHoldInstallFiles(char16_t storeLetter, char16_t ramdiskLetter,
                                    HeldPackageFiles& held);

// InstallWinPe's work once the caller holds the checked files in `held`, which it keeps until
// this returns.
StepResult InstallCheckedWinPe(const DiskInventory& inventory, char16_t storeLetter,
                               char16_t ramdiskLetter, const HeldPackageFiles& held);

// Reuses a usable entry, or writes a new one into the store, or creates one with the boot
// editor; then sets the boot manager's timeout to 3 seconds. `storeLetter` is the boot
// partition's, `ramdiskLetter` the drive holding \WINPE (the running Windows); the same order as
// the entry writers take. A failure is the store writer's when the boot editor failed as well,
// or the check of the package files (CheckAndHoldInstallFiles), made first and held throughout.
StepResult InstallWinPe(const DiskInventory& inventory, char16_t storeLetter,
                        char16_t ramdiskLetter);

}  // namespace lwp
