/*
 * Fills one partition slot by asking each listed volume which disk and partition it lies on, then
 * recording layout, space, label and letter from the one that matches. A boot candidate without a
 * letter can get a temporary one, which the slot remembers so that clearing the inventory can
 * remove it. The slot belongs to the record at `diskCount`, so probing has to happen before that
 * count is raised. The boot sector check works apart from this, on the raw disk and through the
 * shared sector buffer.
 */
#include "disk/volume_probe.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "disk/disk_inventory.h"
#include "platform/files.h"
#include "platform/storage.h"
#include "system/drive_letters.h"
#include "system/path_table.h"
#include "system/system_environment.h"
#include "text/format.h"

namespace lwp {

namespace {

constexpr uint32_t kVolumePathRoom = kMaxPath;

template <size_t N>
void CopyText(char16_t (&field)[N], const std::u16string& text) {
  // The text is passed as an argument, so a percent sign in a volume label is not read as a
  // format.
  FormatToBuffer(field, u"%s", {text});
}

// The layout-derived fields: numbers and offsets, identifiers and the boot-candidate flag.
// Answers false for a style that is neither MBR nor GPT (identifiers and flag then stay zero).
bool RecordLayoutFields(PartitionRecord& record, const PartitionInformationEx& entry) {
  record.partitionNumber = entry.partitionNumber;
  record.partitionStyle = entry.partitionStyle;
  record.startingOffset = static_cast<uint64_t>(entry.startingOffset);
  record.partitionLength = static_cast<uint64_t>(entry.partitionLength);
  if (entry.partitionStyle == win::PARTITION_STYLE_MBR_) {
    // The boot store names an MBR partition by its starting offset.
    record.partitionId = {};
    // Lowest byte first: an offset of 1048576 (0x100000) gives 0x10 in byte 2 and zeros elsewhere.
    // Bytes 8 to 15 stay zero.
    for (int i = 0; i < 8; ++i)
      record.partitionId[i] = uint8_t(uint64_t(entry.startingOffset) >> (8 * i));
    record.bootCandidate = entry.mbrBootIndicator;
    return true;
  }
  if (entry.partitionStyle == win::PARTITION_STYLE_GPT_) {
    entry.gptPartitionId.ToBytes(record.partitionId.data());
    entry.gptPartitionType.ToBytes(record.partitionType.data());
    record.bootCandidate = entry.gptPartitionType == kEfiSystemPartitionType;
    return true;
  }
  return false;
}

// The two queries are independent, and one that fails leaves its fields as they were. `root` ends
// in a backslash, either as a volume GUID path or as "Z:\".
void RecordVolumeFacts(PartitionRecord& record, const std::u16string& root) {
  if (auto free = Sys().storage().GetDiskFreeSpaceEx(root))
    record.freeBytes = *free;
  if (auto info = Sys().storage().GetVolumeInformation(root)) {
    CopyText(record.volumeLabel, info->volumeName);
    CopyText(record.fileSystem, info->fileSystemName);
  }
}

// Reads the recorded letter, so it has to run after the letter has been found or assigned.
void RecordHoldsWindows(PartitionRecord& record, const DiskInventory& inventory) {
  // A partition without a letter cannot be the running Windows's drive, whatever the kernel
  // and the Windows directory say.
  record.holdsWindows = record.letter != 0 && record.letter == inventory.windowsDirectory[0] &&
                        record.letter == WindowsDriveLetter();
}

bool VolumeIsPartition(const std::u16string& volumeName, int32_t diskNumber,
                       uint32_t partitionNumber, std::unique_ptr<Handle>& opened) {
  // CreateFileW takes the volume without the backslash that ends its GUID path.
  std::u16string device = volumeName;
  if (!device.empty() && device.back() == u'\\')
    device.pop_back();
  auto volume = Sys().files().CreateFile(device, 0, win::FILE_SHARE_READ_ | win::FILE_SHARE_WRITE_,
                                         win::OPEN_EXISTING_, 0);
  if (!volume)
    return false;
  auto number = (*volume)->GetDeviceNumber();
  // Both numbers must agree, since partition 1 exists on many disks. `opened` is only set on a
  // match.
  if (!number || number->deviceNumber != static_cast<uint32_t>(diskNumber) ||
      number->partitionNumber != partitionNumber)
    return false;
  opened = std::move(*volume);
  return true;
}

}  // namespace

char16_t DriveLetterAmong(const std::vector<std::u16string>& paths) {
  for (const std::u16string& path : paths) {
    // Only a bare root such as "D:\" counts; a volume mounted in a folder, such as "C:\Data\", has
    // a longer path and is passed over.
    bool driveRoot = path.size() == 3 && path[1] == u':' && path[2] == u'\\';
    char16_t letter = driveRoot ? path[0] : 0;
    if ((letter >= u'A' && letter <= u'Z') || (letter >= u'a' && letter <= u'z'))
      return letter;
  }
  return 0;
}

bool ProbePartition(DiskInventory& inventory, int32_t diskNumber, uint32_t slot,
                    const PartitionInformationEx& entry) {
  // `diskCount` is the index of the disk being built, so a value equal to `kMaxDisks` already lies
  // outside the array.
  if (inventory.diskCount < 0 || inventory.diskCount >= kMaxDisks || slot >= kSlotsPerDisk)
    return false;
  PartitionRecord& record = inventory.disks[inventory.diskCount].partitions[slot];

  auto volumes = Sys().storage().ListVolumes();
  // Without a volume list nothing shows that the partition is unmounted, so the slot stays
  // untouched and no letter is assigned.
  if (!volumes)
    return false;

  for (const std::u16string& volumeName : *volumes) {
    std::unique_ptr<Handle> volume;
    if (!VolumeIsPartition(volumeName, diskNumber, entry.partitionNumber, volume))
      continue;

    RecordLayoutFields(record, entry);
    RecordVolumeFacts(record, volumeName);
    if (auto paths = Sys().storage().GetVolumePathNamesForVolumeName(volumeName, kVolumePathRoom)) {
      record.letter = DriveLetterAmong(*paths);
      // Reached only when the path query succeeded: an empty list then means that the volume has
      // no letter, which a failed query would not show.
      if (record.bootCandidate && record.letter == 0)
        AssignTemporaryLetter(record, diskNumber, entry.partitionNumber);
    }
    RecordHoldsWindows(record, inventory);
    return true;
  }
  return ProbeUnmountedPartition(inventory, diskNumber, record, entry);
}

bool ProbeUnmountedPartition(DiskInventory& inventory, int32_t diskNumber, PartitionRecord& record,
                             const PartitionInformationEx& entry) {
  if (!RecordLayoutFields(record, entry))
    return false;
  // An ordinary partition without a volume gets no letter, but its slot keeps the layout fields
  // recorded above although the answer is false.
  if (!record.bootCandidate)
    return false;
  if (!AssignTemporaryLetter(record, diskNumber, entry.partitionNumber))
    return false;
  char16_t root[4];
  FormatToBuffer(root, u"%c:\\", {record.letter});
  RecordVolumeFacts(record, root);
  RecordHoldsWindows(record, inventory);
  return true;
}

BootSectorMarks ProbeBootSector(DiskInventory& inventory, Handle& disk,
                                const PartitionInformationEx& entry) {
  uint8_t* sector = inventory.sectorBuffer;
  // Zeroed first so that a failed or short read cannot leave the previous sector's OEM name to be
  // matched.
  std::memset(sector, 0, sizeof inventory.sectorBuffer);
  if (!disk.SeekFromStart(entry.startingOffset))
    return {};
  auto bytes = disk.Read(sizeof inventory.sectorBuffer);
  if (!bytes || bytes->empty())
    return {};
  std::memcpy(sector, bytes->data(), std::min(bytes->size(), sizeof inventory.sectorBuffer));
  // The OEM name of a boot sector sits at byte 3.
  const uint8_t* oem = sector + 3;
  BootSectorMarks marks;
  marks.bitLocker = std::memcmp(oem, "-FVE-FS-", 8) == 0;
  marks.marked = marks.bitLocker || std::memcmp(oem, "MSWIN4.1", 8) == 0;
  return marks;
}

char16_t FindFreeLetter() {
  auto roots = Sys().storage().GetLogicalDriveStrings(kMaxPath);
  if (!roots)
    return 0;
  // Searches from Z downwards: with Z: and Y: in use the answer is X. Roots are compared with
  // capital letters only.
  for (char16_t letter = u'Z'; letter >= u'A'; --letter) {
    bool used = std::any_of(roots->begin(), roots->end(), [letter](const std::u16string& root) {
      return !root.empty() && root[0] == letter;
    });
    if (!used)
      return letter;
  }
  return 0;
}

bool AssignTemporaryLetter(PartitionRecord& record, int32_t diskNumber, uint32_t partitionNumber) {
  char16_t letter = FindFreeLetter();
  if (letter == 0)
    return false;
  char16_t device[6];
  FormatToBuffer(device, u"%c:", {letter});
  char16_t target[kMaxPath];
  FormatToBuffer(target, u"\\Device\\Harddisk%d\\Partition%d",
                 {diskNumber, static_cast<unsigned>(partitionNumber)});
  // The target is a device path such as \Device\Harddisk0\Partition2; the raw flag makes the
  // system take it as it stands instead of converting it from a DOS path.
  if (!Sys().storage().DefineDosDevice(win::DDD_RAW_TARGET_PATH_, device, target))
    return false;
  if (!DriveLetterExists(letter)) {
    // Nothing would ever remove a definition the slot does not record.
    static_cast<void>(Sys().storage().DefineDosDevice(win::DDD_REMOVE_DEFINITION_, device, u""));
    return false;
  }
  // Recorded only once the drive is known to be present. `Clear` removes just the definitions
  // flagged here, using the text in `assignedDrive`.
  record.letterAssigned = true;
  CopyText(record.assignedDrive, device);
  record.letter = letter;
  return true;
}

}  // namespace lwp
