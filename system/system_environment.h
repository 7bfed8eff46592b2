// Facts about the running system that the rest of the program decides on: firmware mode,
// WinPE or not, and the drive and version of the running Windows.
#pragma once

#include <cstdint>

namespace lwp {

struct SystemEnvironment {
  bool firmwareIsUefi = false;  // false: legacy BIOS
  bool insideWinPE = false;

  // The running kernel's version, read from its shared data page on every call (it cannot
  // change during a run).
  uint32_t windowsMajor() const;
  uint32_t windowsMinor() const;
  uint32_t windowsBuild() const;
};

// The process's facts, filled once by InitSystemEnvironment and only read afterwards.
SystemEnvironment& Environment();

// The drive letter of the running Windows: the first unit of the kernel's system root (0 when
// the kernel reports none).
char16_t WindowsDriveLetter();

// Enables the privileges the disk, boot-store and restart work needs, probes the firmware mode
// and decides whether the program runs inside WinPE. Always answers 1.
int InitSystemEnvironment();

// Enables one privilege in the process token; false for a null name or any failing step. A
// privilege the token does not hold is not detected (the adjust call itself succeeds).
bool EnablePrivilege(const char16_t* name);

// True when the firmware answers the empty-variable probe with anything but
// ERROR_INVALID_FUNCTION.
bool ProbeFirmwareIsUefi();

// True when any sign of a WinPE is found (system volume on no disk, WinPE control key,
// MININT start option, RAM-disk boot device, Windows on X:).
bool DetectWinPE();

}  // namespace lwp
