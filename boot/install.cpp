#include "boot/install.h"

#include <optional>
#include <string>

#include "boot/bcd_store.h"
#include "boot/boot_editor_path.h"
#include "boot/efi_refresh.h"
#include "boot/entry_remnants.h"
#include "boot/firmware_boot_next.h"
#include "boot/install_record.h"
#include "boot/store_rollback.h"
#include "boot/volume_protection.h"
#include "boot/winpe_entry.h"
#include "system/drive_letters.h"
#include "system/run_log.h"
#include "text/format.h"

namespace lwp {

namespace {

// Puts the store back and says so in the run log; the answer stays the failure that caused it.
// The store goes to its file at once: the boot manager files a failed refresh puts back are
// written through, and a store left to the lazy writer could lose its half at a power cut.
void TakeBack(const StoreCheckpoint& checkpoint, const char16_t* after) {
  LogStep(Format(u"store put back as it was, after %s", {after}), RollBackStore(checkpoint),
          u"something of the change is left");
  if (StepResult flushed = FlushStore(); !flushed)
    LogStep(u"store put back, written to its file", false, flushed.Text());
}

// The entry the next start is to boot, with everything it needs in the store but the one-time
// boot: an earlier install's entry, or a new one written into the store, or else made with the
// boot editor from the store as it was. The record goes in before the entry changes anything,
// except on the boot editor's path, where the editor makes the loader's key. `newEntry` tells
// whether the entry is a new one.
StepResult PlaceEntry(const SystemEnvironment& env, const DiskInventory& inventory,
                      char16_t storeLetter, char16_t ramdiskLetter,
                      const StoreCheckpoint& checkpoint, const EntryRecordWriter& writeRecord,
                      std::u16string& loaderKey, bool& newEntry) {
  newEntry = false;
  // Only a whole entry is reused (IsWinPeEntry): one a removal cut short left without its RAM
  // disk options would be made the next start and fail there.
  if (std::optional<std::u16string> existing = FindWinPeEntry(inventory)) {
    loaderKey = *existing;
    if (!DriveLetterExists(ramdiskLetter))
      return StepResult::WindowsError(Step::EntryDrives, win::ERROR_PATH_NOT_FOUND_);
    if (writeRecord)
      if (StepResult recorded = writeRecord(loaderKey, u""); !recorded)
        return recorded;
    if (Result<> listed = EnsureInDisplayOrder(loaderKey); !listed)
      return StepResult::From(Step::EntryDisplayOrder, listed);
    return StepResult::From(Step::EntryTimeout,
                            WriteIntegerElement(kBootManagerObject, element::kTimeout, 3));
  }
  newEntry = true;
  StepResult written =
      WriteWinPeEntryObjects(env, inventory, storeLetter, ramdiskLetter, loaderKey, writeRecord);
  if (written)
    return written;
  // The boot editor starts from the store as it was, not from the objects a writer left half
  // made. When it fails too, the store writer's failure is reported: it names the first cause.
  TakeBack(checkpoint, u"the store writer failed");
  LogStep(u"boot entry written into the store", false, written.Text());
  StepResult edited = WriteWinPeEntryWithBootEditor(env, storeLetter, ramdiskLetter, loaderKey);
  LogStep(u"boot entry made with the boot editor", bool(edited), edited.Text());
  if (!edited)
    return written;
  return writeRecord ? writeRecord(loaderKey, u"") : edited;
}

}  // namespace

StepResult CheckAndHoldInstallFiles(const SystemEnvironment& env, char16_t storeLetter,
                                    char16_t ramdiskLetter, HeldPackageFiles& held) {
  // The entry starts WinPE from the image and the SDI file on the RAM disk's drive: a one-time
  // boot into a missing, partial or changed file leaves the machine at an error screen.
  StepResult checked = CheckAndHoldPackageFiles({Format(u"%c:%s", {ramdiskLetter, kWinPeImagePath}),
                                                 Format(u"%c:%s", {ramdiskLetter, kWinPeSdiPath})},
                                                held);
  // The refresh checks its files again as it copies them; checking them here too lets a bad one
  // stop the install before the store is touched, instead of after the entry stands.
  if (checked && ShouldRefreshEfiBootManager(env, storeLetter))
    checked = CheckAndHoldEfiSources(env.packages(), held);
  return checked;
}

StepResult InstallCheckedWinPe(const SystemEnvironment& env, const DiskInventory& inventory,
                               char16_t storeLetter, char16_t ramdiskLetter,
                               const HeldPackageFiles&, const EntryRecordWriter& writeRecord,
                               const EntryPlacedHook& entryPlaced, bool suspendProtection) {
  if (!DriveLetterExists(storeLetter) || !DriveLetterExists(ramdiskLetter))
    return StepResult::WindowsError(Step::EntryDrives, win::ERROR_PATH_NOT_FOUND_);
  // Refused before anything changes: a restart count is what lets the suspension end by itself.
  if (suspendProtection && !CanSuspendForOneRestart(env))
    return StepResult::Failed(Step::BitLockerOn);
  if (ShouldRefreshEfiBootManager(env, storeLetter)) {
    const VolumeProtectionFacts windows = ReadVolumeProtection(inventory, env.windowsDrive);
    if (windows.state == VolumeProtectionFacts::State::On ||
        windows.state == VolumeProtectionFacts::State::Unknown) {
      LogStep(u"EFI boot manager refresh", false, ProtectionLine(env.windowsDrive, windows));
      return StepResult::Failed(windows.state == VolumeProtectionFacts::State::On
                                    ? Step::BitLockerOn
                                    : Step::BitLockerRead);
    }
  }
  if (StepResult mounted = EnsureStoreMounted(env, storeLetter); !mounted)
    return mounted;
  // A failure must leave the store as it was, so its state is taken first; a store whose state
  // cannot be read is not changed at all.
  const std::optional<StoreCheckpoint> checkpoint = TakeStoreCheckpoint();
  if (!checkpoint)
    return StepResult::Failed(Step::StoreCheckpoint);

  std::u16string loaderKey;
  bool newEntry = false;
  StepResult result = PlaceEntry(env, inventory, storeLetter, ramdiskLetter, *checkpoint,
                                 writeRecord, loaderKey, newEntry);
  // Windows 7's own EFI boot manager cannot start a RAM disk entry: the package's must be in
  // place before the next start is pointed at the entry. A refresh that fails leaves the boot
  // manager files as they were, and so does an install that fails after it (the refresh is only
  // kept once the install stands).
  // The entry and its record reach the store's file before the boot manager files change, which
  // are written through: a power cut then never leaves the package's boot manager without the
  // record a removal finds it by.
  EfiRefresh refresh(env.packages());
  if (result && ShouldRefreshEfiBootManager(env, storeLetter)) {
    result = FlushStore();
    if (result)
      result = refresh.Apply(storeLetter);
  }
  if (result && entryPlaced)
    entryPlaced(loaderKey);
  // BitLocker's suspension is the last change before the next start is pointed anywhere: a stop
  // before the boot sequence leaves a suspension that the next Windows start uses up by itself,
  // while a sequence set before it would send the next start to the recovery key screen. It is
  // read back and recorded, on the disk before the sequence, so that a removal or the start-up
  // scan finds what to turn back on.
  bool suspended = false, suspensionRecorded = false;
  if (result && suspendProtection) {
    result = SuspendForOneRestart(ramdiskLetter);
    suspended = bool(result);
    if (result) {
      suspensionRecorded = WriteRecordedSuspension(loaderKey, ramdiskLetter);
      result = suspensionRecorded ? FlushStore() : StepResult::Failed(Step::BitLockerRecord);
    }
  }
  // The last change: from here on the next start is WinPE's. It is on the disk before the
  // install answers success.
  if (result)
    result = SetBootSequence(env, loaderKey);
  if (result)
    result = FlushStore();
  // The firmware's own order last: a PC that starts another loader first never reaches the
  // sequence above. What BootNext was set to goes into the loader's record, on the disk before
  // the install answers, so that a removal finds it.
  BootNextChange bootNext;
  if (result)
    result = SetBootNextToWindows(env, inventory, storeLetter, bootNext);
  if (result && bootNext.set) {
    result = WriteRecordedBootNext(loaderKey, bootNext.option)
                 ? StepResult()
                 : StepResult::Failed(Step::FirmwareRecord);
    if (result)
      result = FlushStore();
  }
  if (!result) {
    UndoBootNext(bootNext);
    if (suspensionRecorded)
      static_cast<void>(DeleteRecordedSuspension(loaderKey));
    TakeBack(*checkpoint, u"the install failed");
    // Protection comes back only once the store, on its disk, no longer starts WinPE next.
    if (suspended)
      static_cast<void>(ResumeProtection(ramdiskLetter));
    return result;
  }
  refresh.Keep();
  // What earlier runs left of an entry that is no longer whole goes only now, after the new
  // entry stands as the next start: the way back above never has to bring an object back, and
  // deletes only objects that were not there before. Clearing is tidying: a failure is logged
  // and the install stands.
  if (newEntry)
    static_cast<void>(ClearEntryRemnants(loaderKey));
  return result;
}

}  // namespace lwp
