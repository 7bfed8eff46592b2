// Replaces the EFI boot manager files on the boot partition with the WinPE package's, for
// Windows 7 on UEFI, whose own boot manager cannot start the WinPE RAM disk entry.
#pragma once

namespace lwp {

// The callers' condition: UEFI firmware, a present boot drive, Windows 6.1.
bool ShouldRefreshEfiBootManager(char16_t bootLetter);

// True when all three targets were replaced. A failure leaves every target as it was.
bool RefreshEfiBootManager(char16_t bootLetter);

}  // namespace lwp
