#include "boot/install.h"

#include "boot/bcd_store.h"
#include "boot/boot_editor_path.h"
#include "boot/efi_refresh.h"
#include "boot/winpe_entry.h"
#include "system/drive_letters.h"

namespace lwp {

StepResult InstallWinPe(char16_t storeLetter, char16_t ramdiskLetter) {
  StepResult result;
  if (std::optional<std::u16string> existing = FindWinPeEntry()) {
    // Reuse: the entry only needs to become the next boot again.
    bool placed = DriveLetterExists(ramdiskLetter);
    if (ShouldRefreshEfiBootManager(storeLetter))
      RefreshEfiBootManager(storeLetter);
    if (placed)
      SetBootSequence(*existing);
    result = StepResult::From(Step::EntryDisplayOrder, EnsureInDisplayOrder(*existing));
  } else {
    result = WriteWinPeEntry(storeLetter, ramdiskLetter);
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
