// Lookups over the built inventory: by letter, disk number and the 16-byte identifiers of the
// boot store. They take no lock; the inventory is only read once built.
#include <algorithm>
#include <utility>

#include "disk/disk_inventory.h"

namespace lwp {

// Caps the count at the array's size once more, because `slotCount` is a public field: a value of
// 40 would still scan only 26 slots.
uint32_t DiskInventory::ScannedSlots(const DiskRecord& disk) {
  return std::min<uint32_t>(disk.slotCount, kSlotsPerDisk);
}

const DiskRecord* DiskInventory::DiskByNumber(int32_t diskNumber) const {
  // The clamp keeps the index inside `disks` whatever the public count holds; a negative count
  // simply scans nothing.
  for (int32_t i = 0; i < std::clamp(diskCount, 0, kMaxDisks); ++i) {
    if (disks[i].diskNumber == diskNumber)
      return &disks[i];
  }
  return nullptr;
}

DiskRecord* DiskInventory::DiskByNumber(int32_t diskNumber) {
  // `as_const` selects the const overload; without it this method would call itself without end.
  // Casting the const away is valid because `*this` is not const here.
  return const_cast<DiskRecord*>(std::as_const(*this).DiskByNumber(diskNumber));
}

const PartitionRecord* DiskInventory::FindPartitionByLetter(char16_t letter) const {
  for (int32_t d = 0; d < std::clamp(diskCount, 0, kMaxDisks); ++d) {
    for (uint32_t i = 0; i < ScannedSlots(disks[d]); ++i) {
      // Slots of skipped entries are scanned too, so a letter of 0 matches the first slot without
      // a letter instead of giving null.
      if (disks[d].partitions[i].letter == letter)
        return &disks[d].partitions[i];
    }
  }
  return nullptr;
}

uint32_t DiskInventory::PartitionStyleOfDisk(int32_t diskNumber) const {
  const DiskRecord* disk = DiskByNumber(diskNumber);
  return disk ? disk->partitionStyle : 2;
}

int32_t DiskInventory::DiskNumberOfDiskId(const Identifier16& diskId) const {
  for (int32_t d = 0; d < std::clamp(diskCount, 0, kMaxDisks); ++d) {
    // The first match wins. Of two disks with equal identifiers, for example two that both stayed
    // all zero, the one recorded first is answered.
    if (disks[d].diskId == diskId)
      return disks[d].diskNumber;
  }
  return -1;
}

Identifier16 DiskInventory::DiskIdAt(int32_t position) const {
  // The bound is the array's size, not `diskCount`: positions past the last recorded disk hold
  // cleared records and so answer zeros anyway.
  if (position < 0 || position >= kMaxDisks)
    return {};
  return disks[position].diskId;
}

Identifier16 DiskInventory::PartitionIdAt(int32_t position, int32_t slot) const {
  if (position < 0 || position >= kMaxDisks || slot < 0 || slot >= kSlotsPerDisk)
    return {};
  return disks[position].partitions[slot].partitionId;
}

char16_t DiskInventory::LetterOfPartitionId(int32_t diskNumber,
                                            const Identifier16& partitionId) const {
  // Skipped slots keep an all-zero identifier, so without this check a zero argument would match
  // one of them.
  if (diskNumber < 0 || IsAllZero(partitionId))
    return 0;
  const DiskRecord* disk = DiskByNumber(diskNumber);
  if (!disk)
    return 0;
  for (uint32_t i = 0; i < ScannedSlots(*disk); ++i) {
    if (disk->partitions[i].partitionId == partitionId)
      return disk->partitions[i].letter;
  }
  return 0;
}

char16_t DiskInventory::LetterOfPartitionNumber(int32_t diskNumber,
                                                uint32_t partitionNumber) const {
  const DiskRecord* disk = DiskByNumber(diskNumber);
  if (!disk)
    return 0;
  for (uint32_t i = 0; i < ScannedSlots(*disk); ++i) {
    // Compares the partition number, not the slot index, as the two can differ. Number 0 can only
    // meet an empty slot, whose letter is 0 as well, the same answer as for an unknown partition.
    if (disk->partitions[i].partitionNumber == partitionNumber)
      return disk->partitions[i].letter;
  }
  return 0;
}

int32_t DiskInventory::PartitionNumberOfPartitionId(int32_t diskNumber,
                                                    const Identifier16& partitionId) const {
  const DiskRecord* disk = DiskByNumber(diskNumber);
  if (!disk)
    return -1;
  for (uint32_t i = 0; i < ScannedSlots(*disk); ++i) {
    if (disk->partitions[i].partitionId == partitionId)
      return static_cast<int32_t>(disk->partitions[i].partitionNumber);
  }
  return -1;
}

char16_t DiskInventory::BootPartitionLetter(int32_t diskNumber) const {
  const DiskRecord* disk = DiskByNumber(diskNumber);
  if (!disk)
    return 0;
  for (uint32_t i = 0; i < ScannedSlots(*disk); ++i) {
    // The search ends at the first candidate even when it has no letter, so 0 can also mean a boot
    // partition without a letter.
    if (disk->partitions[i].bootCandidate)
      return disk->partitions[i].letter;
  }
  return 0;
}

char16_t DiskInventory::WindowsPartitionLetter(int32_t diskNumber) const {
  const DiskRecord* disk = DiskByNumber(diskNumber);
  if (!disk)
    return 0;
  for (uint32_t i = 0; i < ScannedSlots(*disk); ++i) {
    // The flag is only set on a slot that has a letter, so a match gives a real letter and 0 means
    // that no slot of this disk carries the flag.
    if (disk->partitions[i].holdsWindows)
      return disk->partitions[i].letter;
  }
  return 0;
}

}  // namespace lwp
