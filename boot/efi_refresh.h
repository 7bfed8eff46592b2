// Replaces the EFI boot manager files on the boot partition with the WinPE package's, for
// Windows 7 on UEFI, whose own boot manager cannot start the WinPE RAM disk entry.
#pragma once

#include "system/step_result.h"

namespace lwp {

// The callers' condition: UEFI firmware, a present boot drive, Windows 6.1.
bool ShouldRefreshEfiBootManager(char16_t bootLetter);

// Success when all three targets were replaced; else the step that failed (drive, package
// sources, staged copy, backup or replacement) with its Windows error. A failure leaves every
// target as it was.
StepResult RefreshEfiBootManager(char16_t bootLetter);

}  // namespace lwp
