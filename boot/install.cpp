#include "boot/install.h"

#include "boot/bcd_store.h"
#include "boot/boot_editor_path.h"
#include "boot/efi_refresh.h"
#include "boot/winpe_entry.h"
#include "system/drive_letters.h"

namespace lwp {

bool InstallWinPe(char16_t storeLetter, char16_t ramdiskLetter) {
  bool result = false;
  if (std::optional<std::u16string> existing = FindWinPeEntry()) {
    // Reuse: the entry only needs to become the next boot again.
    bool placed = DriveLetterExists(ramdiskLetter);
    if (ShouldRefreshEfiBootManager(storeLetter))
      RefreshEfiBootManager(storeLetter);
    if (placed)
      SetBootSequence(*existing);
    result = EnsureInDisplayOrder(*existing);
  } else {
    result = WriteWinPeEntry(storeLetter, ramdiskLetter);
    if (!result)
      result = WriteWinPeEntryWithBootEditor(storeLetter, ramdiskLetter);
  }
  if (result)
    WriteIntegerElement(kBootManagerObject, element::kTimeout, 3);
  return result;
}

}  // namespace lwp
