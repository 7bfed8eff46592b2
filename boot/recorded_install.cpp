#include "boot/recorded_install.h"

#include <optional>

#include "boot/bcd_store.h"
#include "boot/install.h"
#include "boot/install_record.h"
#include "system/package_folder.h"
#include "system/run_log.h"
#include "text/format.h"

namespace lwp {

namespace {

// The state to record: an earlier install's record when one of our loaders carries it (the
// store as it was before any install), else the store as it is now.
std::optional<StoreBefore> StateBeforeInstall() {
  bool unreadable = false;
  if (std::optional<StoreBefore> earlier = FindRecordedBefore(&unreadable)) {
    LogLine(u"record of the store: taken over from the earlier install");
    return earlier;
  }
  // An earlier record that could not be read is kept as it is: the store now already holds the
  // earlier install's changes, and recording it would lose the way back.
  if (unreadable) {
    LogStep(u"record of the store before the install", false,
            u"the store or an earlier record could not be read: no record is written");
    return std::nullopt;
  }
  std::optional<StoreBefore> now = CaptureStoreBefore();
  LogStep(u"record of the store before the install", now.has_value(),
          u"an element could not be read");
  return now;
}

void SaveCopy(char16_t packageLetter) {
  const std::u16string path = StoreCopyPath(packageLetter);
  // The save makes its file itself and keeps one that exists; one kept must be the program's own,
  // not a copy someone else put there for a person to restore from.
  if (!DropPackageFileUnlessOurs(path)) {
    LogLine(u"copy of the store: " + path + u" is not the program's and could not be removed");
    return;
  }
  Result<> saved = SaveStoreCopy(packageLetter);
  if (saved.error() == win::ERROR_ALREADY_EXISTS_)
    LogLine(u"copy of the store: " + path + u" exists and is kept");
  else
    LogStep(u"copy of the store to " + path, bool(saved),
            Format(u"Windows error %u", {unsigned(saved.error())}));
}

}  // namespace

StepResult InstallWinPeWithRecord(const SystemEnvironment& env, const DiskInventory& inventory,
                                  char16_t storeLetter, char16_t ramdiskLetter,
                                  bool suspendProtection, const EntryPlacedHook& entryPlaced) {
  // The files are checked before anything is recorded or copied, and held until the record is
  // written: a package that fails leaves the store and the package folder as they were.
  HeldPackageFiles held;
  if (StepResult checked = CheckAndHoldInstallFiles(env, storeLetter, ramdiskLetter, held);
      !checked) {
    LogStep(u"check of the package files", false, checked.Text());
    return checked;
  }
  LogStep(u"check of the package files", true);

  // The record needs the store as it is before the install. Windows normally has it mounted;
  // when it has not, the store file is mounted only for the record and let go again, so the
  // install itself finds the store exactly as it would have.
  std::optional<StoreBefore> before;
  {
    MountedStore store(env, storeLetter);
    if (store) {
      before = StateBeforeInstall();
      SaveCopy(ramdiskLetter);
    } else {
      LogStep(u"record of the store before the install", false, u"no store is mounted");
    }
  }

  // The record goes into the loader's key before the entry changes anything in the store: an
  // install stopped at any later moment (killed, the power cut) leaves the way back there, for
  // the next install to carry over and for /remove to find our objects and go back by. Without
  // a state to record (see StateBeforeInstall) the install goes on without one, as logged.
  const EntryRecordWriter writeRecord = [&](const std::u16string& loader,
                                            const std::u16string& options) {
    if (!before)
      return StepResult();
    const bool written = WriteInstallRecord(inventory, loader, *before, ramdiskLetter, options);
    LogStep(u"installation record in " + loader, written, u"a value could not be written");
    return written ? StepResult() : StepResult::Failed(Step::EntryRecord);
  };
  const StepResult installed = InstallCheckedWinPe(env, inventory, storeLetter, ramdiskLetter, held,
                                                   writeRecord, entryPlaced, suspendProtection);
  LogStep(Format(u"boot entry (store of %c:, WinPE on %c:)", {storeLetter, ramdiskLetter}),
          bool(installed), installed.Text());
  return installed;
}

}  // namespace lwp
