// The install driver: makes the WinPE entry the machine's next boot once the package is in place.
#pragma once

#include <functional>
#include <string>

#include "boot/winpe_entry.h"
#include "package/package_check.h"
#include "system/step_result.h"
#include "system/system_environment.h"

namespace lwp {

class DiskInventory;

// Checks the package files the install relies on against the local manifest and holds them
// (package/package_check.h): the image and the SDI file on the RAM disk's drive, and, when the
// install will refresh the EFI boot manager, its two files (CheckAndHoldEfiSources). A failure
// names the file check that failed; nothing is changed.
StepResult CheckAndHoldInstallFiles(const SystemEnvironment& env, char16_t storeLetter,
                                    char16_t ramdiskLetter, HeldPackageFiles& held);

// Called with the loader's GUID text once the entry and all it needs are in place, right before
// the entry becomes the one-time next boot.
using EntryPlacedHook = std::function<void(const std::u16string& loaderKey)>;

// Makes the WinPE entry the next start once the caller holds the checked files in `held`
// (CheckAndHoldInstallFiles), which it keeps until this returns. In this order: reuses a usable
// entry, whole in the store (IsWinPeEntry; in the display order again), or writes a new one into
// the store, or else creates one with the boot editor, with the boot manager's timeout at 3
// seconds; on Windows 7 with UEFI puts the package's EFI boot manager in place; and only then
// sets the one-time boot sequence. `storeLetter` is the boot partition's, `ramdiskLetter` the
// drive holding \WINPE (the running Windows). Any failure after the store was first changed puts
// the store back as it was (store_rollback.h) before the answer, and a failed refresh leaves the
// boot manager files as they were; a failure is the store writer's when the boot editor failed
// as well. Once a new entry stands, what earlier runs left of broken entries of ours is cleared
// (ClearEntryRemnants); that never fails the install.
// With `suspendProtection` BitLocker on the image's drive is suspended for one restart right
// before the one-time boot sequence (boot/volume_protection.h), read back and recorded in the
// loader's record; a later failure turns it back on once the store is back. A refresh of the EFI
// boot manager on a Windows drive whose protection is on (or cannot be told) is refused before
// anything changes: it would replace the boot manager BitLocker measured, and every later
// Windows start would ask for the recovery key.
// `writeRecord` writes the installation record: for a new entry into its loader's key before
// anything else of the entry (with its options object's GUID), into a reused entry before it is
// listed again, and into the boot editor's entry once the editor made it (the options object's
// GUID empty); a failure fails the install, which takes back the store.
StepResult InstallCheckedWinPe(const SystemEnvironment& env, const DiskInventory& inventory,
                               char16_t storeLetter, char16_t ramdiskLetter,
                               const HeldPackageFiles& held, const EntryRecordWriter& writeRecord,
                               const EntryPlacedHook& entryPlaced = {},
                               bool suspendProtection = false);

}  // namespace lwp
