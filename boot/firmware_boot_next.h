// The firmware's own choice of what starts next, on UEFI. The one-time boot sequence lives in
// the Windows boot manager's store; a PC whose firmware starts another loader first (a Linux
// shim or GRUB on a dual-boot PC, a vendor tool) never reaches it. Such a PC gets BootNext, the
// firmware's one-time choice, pointed at the Windows boot manager's option. BootOrder, the
// user's own order, is never changed.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "system/step_result.h"

namespace lwp {

class DiskInventory;
struct SystemEnvironment;

// What SetBootNextToWindows changed, so that a failed install can put it back.
struct BootNextChange {
  bool set = false;                            // BootNext was written (and read back)
  uint16_t option = 0;                         // the option it names
  std::optional<std::vector<uint8_t>> before;  // BootNext as it was; none: absent
};

// On UEFI, when the first active option of BootOrder is not the Windows boot manager of the EFI
// system partition lettered `storeLetter`, sets BootNext to that boot manager's option and reads
// it back. BIOS, a PC without BootOrder, or the Windows boot manager first: nothing changes.
// Fails with FirmwareNoWindowsOption when BootOrder lists no such option, FirmwareBootOrder when
// it cannot be read, FirmwareBootNext when BootNext cannot be written or does not read back
// (BootNext is then as it was).
StepResult SetBootNextToWindows(const SystemEnvironment& env, const DiskInventory& inventory,
                                char16_t storeLetter, BootNextChange& change);

// Puts BootNext back as it was before `change`; the outcome is logged.
void UndoBootNext(const BootNextChange& change);

// Deletes BootNext when it is still `recorded` (set by an install and not yet used by a start).
// True when nothing of ours is pending any more: cleared, already used, or set by someone else
// since (then left alone); `note` says which.
bool ClearPendingBootNext(uint16_t recorded, std::u16string& note);

}  // namespace lwp
