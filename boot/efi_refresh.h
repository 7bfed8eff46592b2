// Replaces the EFI boot manager files on the boot partition with the WinPE package's, for
// Windows 7 on UEFI, whose own boot manager cannot start the WinPE RAM disk entry.
#pragma once

#include "system/package_check.h"
#include "system/step_result.h"

namespace lwp {

// The callers' condition: UEFI firmware, a present boot drive, Windows 6.1.
bool ShouldRefreshEfiBootManager(char16_t bootLetter);

// Checks the package's two boot manager files (bootmgfw.efi, bootmgr.efi) against the local
// manifest and holds them (system/package_check.h), then requires each to be a PE image for the
// firmware's machine (EfiNotPeImage): a file that would leave the PC unable to start fails here.
StepResult CheckAndHoldEfiSources(HeldPackageFiles& held);

// Success when all three targets were replaced; else the step that failed (drive, the check of
// the package files, staged copy, backup or replacement) with its Windows error. The copies are
// made from the checked files while they are held. A failure leaves every target as it was.
StepResult RefreshEfiBootManager(char16_t bootLetter);

}  // namespace lwp
