/*
 * Opens the volume behind the Windows drive letter and asks it which disk it lies on. One function
 * answers that disk number directly; the other uses it to find the disk's record and needs an
 * inventory that is already built.
 */
#include "disk/system_disk.h"

#include "disk/disk_inventory.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "system/drive_letters.h"
#include "system/path_table.h"
#include "system/system_environment.h"
#include "text/format.h"

namespace lwp {

namespace {

Result<std::unique_ptr<Handle>> OpenWindowsVolume() {
  char16_t name[kMaxPath];
  FormatToBuffer(name, u"\\\\.\\%c:", {WindowsDriveLetter()});
  // Access 0 is enough for the device queries made on this handle and asks for no right to read
  // the volume's contents.
  return Sys().files().CreateFile(name, 0, win::FILE_SHARE_READ_ | win::FILE_SHARE_WRITE_,
                                  win::OPEN_EXISTING_, 0);
}

}  // namespace

int32_t SystemDiskNumber() {
  auto volume = OpenWindowsVolume();
  if (!volume)
    return -1;
  if (auto number = (*volume)->GetDeviceNumber())
    return static_cast<int32_t>(number->deviceNumber);
  // Room for one extent only: a volume over several disks has no single disk to show.
  auto extents = (*volume)->GetVolumeDiskExtents(1);
  if (extents && !extents->empty())
    return static_cast<int32_t>(extents->front().diskNumber);
  return -1;
}

char16_t SystemDiskBootLetter(const DiskInventory& inventory) {
  auto volume = OpenWindowsVolume();
  if (!volume)
    return 0;
  auto number = (*volume)->GetDeviceNumber();
  // Device numbers are counted separately for each device type, so number 0 of a CD-ROM drive must
  // not be looked up as disk 0.
  if (!number || number->deviceType != win::FILE_DEVICE_DISK_)
    return 0;
  const DiskRecord* disk = inventory.DiskByNumber(static_cast<int32_t>(number->deviceNumber));
  if (!disk)
    return 0;
  for (uint32_t i = 0; i < DiskInventory::ScannedSlots(*disk); ++i) {
    const PartitionRecord& slot = disk->partitions[i];
    if (!slot.bootCandidate)
      continue;
    return DriveLetterExists(slot.letter) ? slot.letter : 0;
  }
  return 0;
}

}  // namespace lwp
