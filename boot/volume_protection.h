// BitLocker on the volume that holds the package's image. At start the boot manager checks the
// boot settings BitLocker protects (every entry's device and path, and "winpe"); a RAM disk WinPE
// entry differs in all of them, so the TPM keeps the key and the PC asks for the recovery key
// before it can read \WINPE\WINPE.WIM there. Protection is therefore suspended for exactly one
// restart (Windows 8 and later count the restarts), recorded, and turned back on by whoever
// finds the suspension still standing once our entry is no longer the next start.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "system/step_result.h"
#include "system/system_environment.h"

namespace lwp {

class DiskInventory;

struct VolumeProtectionFacts {
  enum class State {
    Off,        // never on, waiting for activation (device encryption), or no BitLocker at all
    On,         // the TPM releases the key only to the boot it was sealed for
    Suspended,  // the key lies in the clear
    Unknown,    // WMI could not tell, and the partition carries BitLocker's mark
  } state = State::Off;
  std::vector<uint32_t> protectors;  // key protector types, as WMI lists them
  // Why WMI did not answer (WBEM_E_INVALID_NAMESPACE_ where the system has no BitLocker); 0 when
  // it did. The partition's mark then decided.
  WinError wmiError = 0;
  bool marked = false;  // the partition's boot sector carries "-FVE-FS-"
};

// Asks WMI about the volume lettered `drive`; where it cannot answer, the partition's boot sector
// decides: without BitLocker's mark the volume is not encrypted (Off), with it nobody can tell.
VolumeProtectionFacts ReadVolumeProtection(const DiskInventory& inventory, char16_t drive);

// "BitLocker on C: is on (TPM, numerical password)" for the log and the console.
std::u16string ProtectionLine(char16_t drive, const VolumeProtectionFacts& facts);

// Windows before 8 has no restart count: a suspension there lasts until someone resumes it.
bool CanSuspendForOneRestart(const SystemEnvironment& env);

// Suspends protection of `drive` for one Windows start and reads it back: anything but a
// suspension fails with BitLockerSuspend, and protection is turned back on.
StepResult SuspendForOneRestart(char16_t drive);

// Turns protection of `drive` back on and reads it back; the outcome is logged.
StepResult ResumeProtection(char16_t drive);

// Turns protection back on where an install's record says it suspended it and it is still
// suspended. True when nothing of ours is suspended any more (resumed, back on by itself, or
// turned off since by someone else); `note` says which.
bool ResumeRecordedSuspension(char16_t drive, std::u16string& note);

// The start-up scan's part: every loader of ours in the mounted store whose record names a
// suspension, once the boot manager's one-time sequence no longer names that loader (its start
// was used, or someone took it out), gets protection back where it is still suspended, and
// loses the record of it. While the sequence still names it, it waits: protection back on then
// would send the next start to the recovery key screen. Nothing is done when the sequence cannot
// be read. Each outcome is logged.
void ResumeSuspensionsNoLongerNeeded();

}  // namespace lwp
