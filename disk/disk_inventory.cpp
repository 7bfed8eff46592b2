// The inventory's lifecycle and the enumeration of the physical disks.
#include "disk/disk_inventory.h"

#include <algorithm>
#include <vector>

#include "disk/disk_queries.h"
#include "disk/volume_probe.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform/storage.h"
#include "platform/system_services.h"
#include "system/path_table.h"
#include "text/format.h"

namespace lwp {

namespace {

constexpr uint32_t kLayoutBufferBytes = 24576;
constexpr uint32_t kSettleMilliseconds = 100;

// A disk is listed when it is fixed, or when it sits on one of the internal buses (a SATA disk
// with removable media, a RAID volume); anything else, such as a USB stick, is not.
bool IsAcceptedDisk(Handle& disk) {
  if (ClassifyDevice(disk) == win::DRIVE_FIXED_)
    return true;
  switch (QueryBusType(disk)) {
    case win::BusTypeScsi:
    case win::BusTypeAta:
    case win::BusTypeRAID:
    case win::BusTypeiScsi:
    case win::BusTypeSata:
      return true;
    default:
      return false;
  }
}

// Layout entries that stand for real partitions: empty MBR entries and the container of an
// extended partition have no number, no length or no offset.
bool Qualifies(const PartitionInformationEx& entry) {
  return entry.partitionLength > 0 && entry.partitionNumber != 0 && entry.startingOffset > 0;
}

}  // namespace

std::unique_ptr<DiskInventory> DiskInventory::Build() {
  std::unique_ptr<DiskInventory> inventory(new DiskInventory());
  FormatToBuffer(inventory->windowsDirectory, u"%s", {Sys().system().GetWindowsDirectory()});
  inventory->Rebuild();
  return inventory;
}

DiskInventory::~DiskInventory() {
  Clear();
}

bool DiskInventory::Clear() {
  std::lock_guard<std::mutex> hold(inventoryLock);
  bool result = true;
  for (DiskRecord& disk : disks) {
    for (uint32_t i = 0; i < ScannedSlots(disk); ++i) {
      const PartitionRecord& slot = disk.partitions[i];
      if (slot.letterAssigned)
        result = bool(
            Sys().storage().DefineDosDevice(win::DDD_REMOVE_DEFINITION_, slot.assignedDrive, u""));
    }
  }
  diskCount = 0;
  std::fill(std::begin(disks), std::end(disks), DiskRecord{});
  return result;
}

void DiskInventory::Rebuild() {
  Clear();
  std::lock_guard<std::mutex> hold(inventoryLock);
  Enumerate();
}

void DiskInventory::Enumerate() {
  for (int32_t number = 0; number < kMaxDisks; ++number) {
    char16_t name[kMaxPath];
    FormatToBuffer(name, u"\\\\.\\PhysicalDrive%d", {number});
    auto opened = Sys().files().CreateFile(name, win::GENERIC_READ_,
                                           win::FILE_SHARE_READ_ | win::FILE_SHARE_WRITE_,
                                           win::OPEN_EXISTING_, win::FILE_ATTRIBUTE_NORMAL_);
    if (!opened)
      continue;
    Handle& disk = **opened;
    if (!IsAcceptedDisk(disk))
      continue;
    if (QueryDiskSize(disk) < kMinimumDiskBytes)
      continue;

    // Let the driver re-read the partition table before the layout is asked for; one that
    // refuses still answers the table it has.
    static_cast<void>(disk.UpdateProperties());
    Sys().system().Sleep(kSettleMilliseconds);

    DiskRecord& record = disks[diskCount];
    record.diskNumber = number;
    record.diskSize = QueryDiskSize(disk);
    QueryModel(disk, record.model);

    if (auto layout = disk.GetDriveLayoutEx(kLayoutBufferBytes)) {
      // Entries past the 26th have no slot: they are neither recorded nor probed, so no
      // temporary letter is ever defined for a partition the inventory cannot remember.
      uint32_t entries = std::min<uint32_t>(layout->partitionCount,
                                            static_cast<uint32_t>(layout->partitionEntry.size()));
      record.slotCount = std::min<uint32_t>(entries, kSlotsPerDisk);
      record.partitionStyle = layout->partitionStyle;
      record.diskId = ReadDiskIdentifier(*this, disk, layout->partitionStyle);
      for (uint32_t i = 0; i < record.slotCount; ++i) {
        const PartitionInformationEx& entry = layout->partitionEntry[i];
        if (!Qualifies(entry))
          continue;
        ProbePartition(*this, number, i, entry);
        const BootSectorMarks marks = ProbeBootSector(*this, disk, entry);
        record.partitions[i].bootSectorMarked = marks.marked;
        record.partitions[i].bitLockerMarked = marks.bitLocker;
      }
    }
    ++diskCount;
  }
}

}  // namespace lwp
