#include "boot/install.h"

#include "boot/bcd_store.h"
#include "boot/boot_editor_path.h"
#include "boot/efi_refresh.h"
#include "boot/ramdisk_device_element.h"
#include "boot/winpe_entry.h"
#include "platform/platform.h"
#include "system/drive_letters.h"
#include "text/format.h"

namespace lwp {

StepResult CheckAndHoldInstallFiles(char16_t storeLetter, char16_t ramdiskLetter,
                                    HeldPackageFiles& held) {
  // The entry starts WinPE from the image and the SDI file on the RAM disk's drive: a one-time
  // boot into a missing, partial or changed file leaves the machine at an error screen.
  StepResult checked = CheckAndHoldPackageFiles({Format(u"%c:%s", {ramdiskLetter, kWinPeImagePath}),
                                                 Format(u"%c:%s", {ramdiskLetter, kWinPeSdiPath})},
                                                held);
  // The refresh checks its files again as it copies them; checking them here too lets a bad one
  // stop the install before the store is touched, instead of after the entry stands.
  if (checked && ShouldRefreshEfiBootManager(storeLetter))
    checked = CheckAndHoldEfiSources(held);
  return checked;
}

StepResult InstallWinPe(const DiskInventory& inventory, char16_t storeLetter,
                        char16_t ramdiskLetter) {
  HeldPackageFiles held;
  if (StepResult checked = CheckAndHoldInstallFiles(storeLetter, ramdiskLetter, held); !checked)
    return checked;
  return InstallCheckedWinPe(inventory, storeLetter, ramdiskLetter, held);
}

StepResult InstallCheckedWinPe(const DiskInventory& inventory, char16_t storeLetter,
                               char16_t ramdiskLetter, const HeldPackageFiles&) {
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
