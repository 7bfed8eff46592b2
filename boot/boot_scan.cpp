/*
 * Finds, from the boot stores and the disk inventory, where an install's package lies and which
 * partitions hold Windows. StartupBootScan does its work once and goes one of two ways: in a
 * running Windows it mounts the system store and checks the record of the WinPE entry, and inside
 * WinPE it mounts the boot partitions' stores one after another. These stores load under the same
 * registry key, so one must be unmounted before the next can be read. What is learned about
 * Windows partitions is marked in the inventory.
 */
#include "boot/boot_scan.h"

#include <memory>
#include <optional>

#include "boot/bcd_store.h"
#include "boot/partition_device_element.h"
#include "boot/volume_protection.h"
#include "boot/winpe_entry.h"
#include "disk/disk_inventory.h"
#include "disk/windows_installation.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "system/drive_letters.h"
#include "system/native_path.h"
#include "system/registry.h"
#include "system/run_log.h"
#include "system/system_environment.h"
#include "text/format.h"
#include "text/guid_text.h"
#include "text/wide.h"

namespace lwp {

namespace {

// The record is a subkey of the loader object itself, so it can be read only while the store with
// that object is mounted.
std::u16string InstallRecordPath(const std::u16string& loaderGuid) {
  return Format(u"BCD00000000\\Objects\\%s\\%s", {loaderGuid, kInstallRecordKey});
}

// A boot partition whose store may be mounted: not BitLocker-encrypted (its files are not
// readable) and reachable by letter.
bool IsMountableBootPartition(const PartitionRecord& slot) {
  return slot.bootCandidate && !slot.bootSectorMarked && DriveLetterExists(slot.letter);
}

// Inside WinPE: confirms the installation record of the first store that has our entry.
void CheckRecordsOfAllBootPartitions(const SystemEnvironment& env, const DiskInventory& inventory) {
  for (int32_t position = 0; position < inventory.diskCount; ++position) {
    const DiskRecord& disk = inventory.disks[position];
    uint32_t slots = DiskInventory::ScannedSlots(disk);
    for (uint32_t i = 0; i < slots; ++i) {
      const PartitionRecord& slot = disk.partitions[i];
      if (!IsMountableBootPartition(slot))
        continue;
      // Lives for one pass of the loop: its destructor frees the registry key for the next
      // partition's store.
      MountedStore store(env, slot.letter);
      // Without ownership, the store under the key may belong to another partition, or there may
      // be none, and its entry would say nothing about this one.
      if (!store.owned())
        continue;
      std::optional<std::u16string> entry = FindWinPeEntry(inventory);
      // An entry whose record leads to no present drive does not end the search; the next boot
      // partition's store is tried.
      if (entry && DriveLetterExists(CheckInstallRecord(inventory, *entry)))
        return;
    }
  }
}

bool TextElementEquals(const std::u16string& guid, const char16_t* elementName,
                       const char16_t* expected) {
  // A missing element counts as different, and letter case is ignored.
  auto value = HklmReadElement(ElementPath(guid, elementName));
  return value && CompareIgnoreCase(value->text(), expected) == 0;
}

}  // namespace

void StartupBootScan(const SystemEnvironment& env, DiskInventory& inventory, BootScanMark& mark) {
  if (mark.done)
    return;
  // Set before the work, so a scan that fails or finds nothing is not repeated by a later call.
  mark.done = true;

  if (!env.insideWinPE) {
    // Stays mounted for the run. Without it there is no entry to find, and the install mounts
    // the store it needs itself.
    if (StepResult mounted = MountSystemStore(env, inventory); !mounted)
      LogStep(u"boot store of the running Windows", false, mounted.Text());
    // The returned letter is not needed here. The call is made for its side effect, clearing a
    // record whose partition is gone.
    if (std::optional<std::u16string> entry = FindWinPeEntry(inventory))
      CheckInstallRecord(inventory, *entry);
    // A suspension an install made for its WinPE start is not left standing once that start is
    // used or gone.
    ResumeSuspensionsNoLongerNeeded();
    return;
  }
  CheckRecordsOfAllBootPartitions(env, inventory);
  MarkWindowsPartitions(env, inventory);
}

char16_t CheckInstallRecord(const DiskInventory& inventory, const std::u16string& loaderGuid) {
  const std::u16string record = InstallRecordPath(loaderGuid);
  if (!HklmKeyExists(record))
    return 0;
  // A record without a disk number is taken to mean disk 0. The partition GUID, by contrast, is
  // required.
  uint32_t diskNumber = HklmReadDword(record, kInstallRecordDiskNumber).value_or(0);
  std::optional<RegValue> text = HklmReadValue(record, kInstallRecordPartition);
  if (!text)
    return 0;
  std::optional<Guid> partition = ParseGuidText(text->text());
  if (!partition || partition->IsZero())
    return 0;  // an unreadable record is left alone

  Identifier16 partitionId;
  partition->ToBytes(partitionId.data());
  char16_t letter = inventory.LetterOfPartitionId(static_cast<int32_t>(diskNumber), partitionId);
  if (!DriveLetterExists(letter)) {
    // The package's partition is gone: the record's pointer to it goes too.
    const bool deleted = HklmDeleteValue(record, kInstallRecordPartition) &&
                         HklmDeleteValue(record, kInstallRecordDiskNumber);
    // The partition value is deleted first, and the disk number only if that worked. Once the
    // partition value is gone, the next check stops before it looks up a disk, so even a
    // half-cleared record points nowhere.
    LogStep(u"stale package location in the record of " + loaderGuid + u" cleared", deleted,
            u"a value could not be deleted");
    return 0;
  }
  return letter;
}

// Follows a loader object to its partition: type and paths, then the device's disk ID to a disk
// number, the partition ID to a partition number, and that to a drive letter with the loader file
// on it. The first link that does not hold gives 0, which is never a valid result.
uint32_t FindWindowsLoaderPartition(const SystemEnvironment& env, const DiskInventory& inventory,
                                    const std::u16string& s, int32_t* diskNumberOut) {
  if (!IsStoreMounted())
    return 0;
  if (HklmReadDword(DescriptionPath(s), u"Type").value_or(0) != kWindowsBootLoaderType)
    return 0;
  if (!TextElementEquals(s, element::kSystemRoot, u"\\Windows"))
    return 0;
  const bool uefi = env.firmwareIsUefi;
  // The expected loader depends on how this machine's firmware started, so in UEFI mode an entry
  // for winload.exe is passed over, and the reverse. Windows in a folder other than \Windows has
  // already been turned away above.
  if (!TextElementEquals(
          s, element::kApplicationPath,
          uefi ? u"\\Windows\\system32\\winload.EFI" : u"\\Windows\\system32\\winload.exe"))
    return 0;

  // An ordinary partition device: no options GUID, then a PartitionLocator.
  auto stored = HklmReadElement(ElementPath(s, element::kApplicationDevice));
  if (!stored)
    return 0;
  std::optional<PartitionDeviceElement> device =
      ReadPacked<PartitionDeviceElement>(stored->bytes(), stored->size());
  // Only the low bytes are looked at: a kind or a length with higher bytes set still passes.
  if (!device || uint8_t(device->partition.kind) != kLocatorKindPartition ||
      uint8_t(device->partition.length) != sizeof(PartitionLocator))
    return 0;
  const PartitionLocator& locator = device->partition;

  const Identifier16 diskId = locator.diskId;
  if (IsAllZero(diskId))
    return 0;
  int32_t diskNumber = inventory.DiskNumberOfDiskId(diskId);
  if (diskNumber < 0)
    return 0;
  // The flag in the element must agree with the disk's real partition style, since GPT and MBR
  // disks identify partitions differently. A disk of neither style passes both tests and is left
  // to the partition lookup.
  uint32_t style = inventory.PartitionStyleOfDisk(diskNumber);
  const uint32_t flag = locator.tableFlag;
  if (style == win::PARTITION_STYLE_GPT_ && flag != kLocatorFlagGpt)
    return 0;
  if (style == win::PARTITION_STYLE_MBR_ && flag != kLocatorFlagMbr)
    return 0;

  const Identifier16 partitionId = locator.partitionId;
  if (IsAllZero(partitionId))
    return 0;
  int32_t number = inventory.PartitionNumberOfPartitionId(diskNumber, partitionId);
  if (number <= 0)
    return 0;
  char16_t letter = inventory.LetterOfPartitionNumber(diskNumber, static_cast<uint32_t>(number));
  if (!DriveLetterExists(letter))
    return 0;

  // The entry can outlive the Windows it starts, so the loader file must really be there.
  PathSlot loader = uefi ? PathSlot::WinloadEfiPath : PathSlot::WinloadExePath;
  if (!Sys().files().PathFileExists(NativeSystemPath(PathOnDrive(loader, letter))))
    return 0;
  // Written only on success. A caller that compares disks has to preset it to a number no disk
  // has, such as -1.
  if (diskNumberOut)
    *diskNumberOut = diskNumber;
  return static_cast<uint32_t>(number);
}

uint32_t FindWindowsPartitionOfDisk(const SystemEnvironment& env, const DiskInventory& inventory,
                                    int32_t diskNumber) {
  const DiskRecord* disk = inventory.DiskByNumber(diskNumber);
  if (!disk)
    return 0;
  // Only the first mountable boot partition of the disk is used; a second one is not tried if the
  // first one's store gives no answer.
  const PartitionRecord* boot = nullptr;
  uint32_t slots = DiskInventory::ScannedSlots(*disk);
  for (uint32_t i = 0; i < slots && !boot; ++i)
    if (IsMountableBootPartition(disk->partitions[i]))
      boot = &disk->partitions[i];
  if (!boot)
    return 0;

  MountedStore store(env, boot->letter);
  // A store that was already mounted is not read in place of this partition's own, so the answer
  // is then 0, the same as for no Windows found.
  if (!store.owned())
    return 0;
  uint32_t found = 0;
  if (IsStoreMounted()) {
    // A loader that boots Windows on another disk says nothing about this one.
    FindBcdObject([&found, &env, &inventory, diskNumber](const std::u16string& guid) {
      int32_t loaderDisk = -1;
      // Returning true ends the search, so the first fitting loader wins, display order first. For
      // disk 0, a loader on partition 3 of disk 1 gives 3 with `loaderDisk` 1; `found` goes back
      // to 0 and the search continues. If no loader fits, the last call has left it 0.
      found = FindWindowsLoaderPartition(env, inventory, guid, &loaderDisk);
      if (loaderDisk != diskNumber)
        found = 0;
      return found != 0;
    });
  }
  return found;
}

void MarkWindowsPartitions(const SystemEnvironment& env, DiskInventory& inventory) {
  for (int32_t position = 0; position < inventory.diskCount; ++position) {
    DiskRecord& disk = inventory.disks[position];
    uint32_t slots = DiskInventory::ScannedSlots(disk);
    // Asked once per disk, before its slots are gone through. The store's answer outranks the file
    // probe: with a partition number from the store, no drive of this disk is probed.
    uint32_t windowsPartition = FindWindowsPartitionOfDisk(env, inventory, disk.diskNumber);
    for (uint32_t i = 0; i < slots; ++i) {
      PartitionRecord& slot = disk.partitions[i];
      bool isWindows = false;
      if (windowsPartition != 0) {
        isWindows = slot.partitionNumber == windowsPartition;
      } else if (slot.letter) {
        // The probe needs places for the version numbers, but only its yes or no is used here.
        uint32_t major = 0, minor = 0, build = 0;
        isWindows = ProbeWindowsInstallation(slot.letter, major, minor, build);
      }
      if (isWindows) {
        slot.holdsWindows = true;
        // At most one partition per disk is marked in a scan, the first that fits in slot order.
        break;
      }
    }
  }
}

}  // namespace lwp
