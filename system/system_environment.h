// Facts about the running system that the rest of the program decides on: firmware mode,
// WinPE or not, and the drive and version of the running Windows.
#pragma once

#include <cstdint>
#include <string>

#include "platform/result.h"
#include "system/path_table.h"

namespace lwp {

// Read once as the program starts (ReadSystemEnvironment) and handed to the steps that decide on
// it as a plain value: tests describe another machine by building another one.
struct SystemEnvironment {
  bool firmwareIsUefi = false;  // false: legacy BIOS
  bool insideWinPE = false;
  char16_t windowsDrive = 0;  // WindowsDriveLetter() at start-up

  // The package's places on the running Windows' drive.
  PackagePaths packages() const { return PackagePaths::OnDrive(windowsDrive); }
  // The system's boot editor, in the running Windows' System32.
  std::u16string bootEditor() const { return PathOnDrive(PathSlot::BootEditorPath, windowsDrive); }

  // The running kernel's version, read from its shared data page on every call (it cannot
  // change during a run).
  uint32_t windowsMajor() const;
  uint32_t windowsMinor() const;
  uint32_t windowsBuild() const;
};

// The drive letter of the running Windows: the first unit of the kernel's system root (0 when
// the kernel reports none).
char16_t WindowsDriveLetter();

// Enables the privileges the disk, boot-store and restart work needs; one the token lacks
// simply stays off.
void EnableProgramPrivileges();

// Probes the firmware mode, decides whether the program runs inside WinPE and reads the Windows
// drive.
SystemEnvironment ReadSystemEnvironment();

// Enables one privilege in the process token; fails for a null name, any failing step, and a
// privilege the token does not hold (ERROR_NOT_ALL_ASSIGNED: nothing was enabled).
Result<> EnablePrivilege(const char16_t* name);

// True when the firmware answers the empty-variable probe with anything but
// ERROR_INVALID_FUNCTION.
bool ProbeFirmwareIsUefi();

// True when any sign of a WinPE is found (system volume on no disk, WinPE control key,
// MININT start option, RAM-disk boot device, Windows on X:).
bool DetectWinPE();

}  // namespace lwp
