#include "boot/install.h"

#include "boot/bcd_store.h"
#include "boot/boot_editor_path.h"
#include "boot/efi_refresh.h"
#include "boot/winpe_entry.h"
#include "platform/platform.h"
#include "system/drive_letters.h"
#include "text/format.h"

namespace lwp {

namespace {

// The entry starts WinPE from the image and the SDI file on the RAM disk's drive. Without both
// it would start nothing, and a one-time boot into nothing leaves the machine at an error
// screen, so no entry is written or made the next boot then (a package whose manifest could
// not name one of them still "downloads" without it).
StepResult PackageInPlace(char16_t ramdiskLetter) {
  for (const char16_t* file : {kWinPeImagePath, kWinPeSdiPath}) {
    if (!Sys().PathFileExists(Format(u"%c:%s", {ramdiskLetter, file})))
      return StepResult::WindowsError(Step::EntryPackageFiles, win::ERROR_FILE_NOT_FOUND_);
  }
  return {};
}

}  // namespace

StepResult InstallWinPe(const DiskInventory& inventory, char16_t storeLetter,
                        char16_t ramdiskLetter) {
  if (StepResult placed = PackageInPlace(ramdiskLetter); !placed)
    return placed;
  StepResult result;
  if (std::optional<std::u16string> existing = FindWinPeEntry(inventory)) {
    // Reuse: the entry only needs to become the next boot again.
    bool placed = DriveLetterExists(ramdiskLetter);
    if (ShouldRefreshEfiBootManager(storeLetter))
      RefreshEfiBootManager(storeLetter);
    if (placed)
      SetBootSequence(*existing);
    result = StepResult::From(Step::EntryDisplayOrder, EnsureInDisplayOrder(*existing));
  } else {
    result = WriteWinPeEntry(inventory, storeLetter, ramdiskLetter);
    // The editor is the fallback; when it fails too, the store writer's failure is the one
    // worth reporting, since the editor only ever reports whether it started.
    if (!result && WriteWinPeEntryWithBootEditor(storeLetter, ramdiskLetter))
      result = {};
  }
  if (result)
    WriteIntegerElement(kBootManagerObject, element::kTimeout, 3);
  return result;
}

}  // namespace lwp
