// The WinPE boot entry: a device options object naming the RAM disk's SDI file and a Windows boot
// loader object that boots \WINPE\WINPE.WIM from a RAM disk, written straight into the mounted
// store, made the one-time next boot, and recognised again on later runs.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "boot/partition_device_element.h"
#include "boot/ramdisk_device_element.h"
#include "system/step_result.h"
#include "system/system_environment.h"

namespace lwp {

class DiskInventory;

inline constexpr char16_t kWinPeDescription[] = u"Brackwell-WinPE";
inline constexpr char16_t kWinPeSdiPath[] = u"\\WINPE\\BOOT.SDI";
inline constexpr char16_t kWinPeSystemRoot[] = u"\\Windows";

// What the inventory says about the partition lettered `letter` (the first slot with it, disks
// and slots in order); none when no slot carries the letter or an identifier is all zero.
std::optional<PartitionTarget> PartitionTargetOfLetter(const DiskInventory& inventory,
                                                       char16_t letter);

// Writes the installation record (install_record.h) for an entry about to be made: called with
// the GUID texts of its loader and of its options object.
using EntryRecordWriter =
    std::function<StepResult(const std::u16string& loaderKey, const std::u16string& optionsKey)>;

// Writes the entry's two objects and the boot manager's display order and 3-second timeout,
// everything but the one-time boot. `storeLetter` is the boot partition's (mounted when no store
// is), `ramdiskLetter` the partition holding \WINPE; `loaderKey` gets the loader's GUID text.
// `writeRecord`, when given, runs first, before anything of the entry is in the store: a stop at
// any later moment leaves the way back in the loader's key. A failure names the step that
// stopped the writing; what was written before it stays in the store for the caller to take
// back (store_rollback.h).
StepResult WriteWinPeEntryObjects(const SystemEnvironment& env, const DiskInventory& inventory,
                                  char16_t storeLetter, char16_t ramdiskLetter,
                                  std::u16string& loaderKey,
                                  const EntryRecordWriter& writeRecord = {});

// True when the store holds the object as a whole WinPE loader of this program: described as
// ours, in WinPE mode with system root \Windows, its OS device the same bytes as its device, a
// RAM disk made from \WINPE\WINPE.WIM, and the RAM disk options object that device names there
// too, of the device options type, naming \WINPE\BOOT.SDI on the image's own partition. What
// the disks hold is not looked at. `unreadable`, when given, tells a false answer that rests on a
// key or value that could not be read: no proof that the entry is broken.
bool IsWholeWinPeLoader(const std::u16string& guidText, bool* unreadable = nullptr);

// True when the object is a usable WinPE loader of this program: whole in the store
// (IsWholeWinPeLoader), its devices naming a present, lettered partition of the inventory, and
// the image file there. Only such an entry is ever reused.
bool IsWinPeEntry(const DiskInventory& inventory, const std::u16string& guidText);

// The first usable WinPE loader in the store's search order; none without a mounted store.
std::optional<std::u16string> FindWinPeEntry(const DiskInventory& inventory);

}  // namespace lwp
