#include "boot/install.h"

#include "boot/bcd_store.h"
#include "boot/boot_editor_path.h"
#include "boot/efi_refresh.h"
#include "boot/winpe_entry.h"
#include "disk/drive_letters.h"

namespace lwp {

bool InstallWinPe(char16_t systemLetter, char16_t bootLetter) {
  bool result = false;
  if (std::optional<std::u16string> existing = FindWinPeEntry()) {
    // Reuse: the entry only needs to become the next boot again.
    bool placed = DriveLetterExists(systemLetter);
    if (ShouldRefreshEfiBootManager(bootLetter))
      RefreshEfiBootManager(bootLetter);
    if (placed)
      SetBootSequence(*existing);
    result = EnsureInDisplayOrder(*existing);
  } else {
    result = WriteWinPeEntry(bootLetter, systemLetter);
    if (!result)
      result = WriteWinPeEntryWithBootEditor(bootLetter, systemLetter);
  }
  if (result)
    WriteIntegerElement(kBootManagerObject, element::kTimeout, 3);
  return result;
}

}  // namespace lwp
