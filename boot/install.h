// The install driver: makes the WinPE entry the machine's next boot once the package is in place.
#pragma once

namespace lwp {

// Reuses a usable entry, or writes a new one into the store, or creates one with the boot
// editor; then sets the boot manager's timeout to 3 seconds. `systemLetter` is the drive holding
// \WINPE (the running Windows), `bootLetter` the boot partition's.
bool InstallWinPe(char16_t systemLetter, char16_t bootLetter);

}  // namespace lwp
