// DiskInventory: the run's picture of the machine's fixed disks, their partition slots and the
// volumes on them. Built once by whoever owns the run (the run state, a test's fixture), then
// only read (from the UI thread).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "disk/inventory_records.h"
#include "system/path_table.h"

namespace lwp {

class DiskInventory {
 public:
  // A new inventory, built from the platform installed now. Its owner ends it before the
  // platform goes, so the temporary letters are removed on the machine that defined them.
  static std::unique_ptr<DiskInventory> Build();
  // Clears (removing the temporary drive letters it defined).
  ~DiskInventory();

  // Removes the drive letters the inventory defined and zeroes every record. Answers the result
  // of the last removal (true when there was nothing to remove).
  bool Clear();

  // --- lookups: positions in order, slots 0..slotCount-1, letters compared exactly ------------
  // A disk number names the first record with that `diskNumber`.
  const PartitionRecord* FindPartitionByLetter(char16_t letter) const;
  uint32_t PartitionStyleOfDisk(int32_t diskNumber) const;       // 2 (RAW) when unknown
  int32_t DiskNumberOfDiskId(const Identifier16& diskId) const;  // -1 when unknown
  // Copies; all zero for a position or slot outside the inventory.
  Identifier16 DiskIdAt(int32_t position) const;
  Identifier16 PartitionIdAt(int32_t position, int32_t slot) const;
  // 0 when unknown, and at once for a negative disk number or an all-zero identifier.
  char16_t LetterOfPartitionId(int32_t diskNumber, const Identifier16& partitionId) const;
  char16_t LetterOfPartitionNumber(int32_t diskNumber, uint32_t partitionNumber) const;
  int32_t PartitionNumberOfPartitionId(int32_t diskNumber,
                                       const Identifier16& partitionId) const;  // -1
  // The letter of the first boot candidate of that disk (0 if it has none).
  char16_t BootPartitionLetter(int32_t diskNumber) const;
  char16_t WindowsPartitionLetter(int32_t diskNumber) const;

  // The record of a disk number, or null.
  const DiskRecord* DiskByNumber(int32_t diskNumber) const;
  DiskRecord* DiskByNumber(int32_t diskNumber);
  // The number of slots of a record that the lookups scan.
  static uint32_t ScannedSlots(const DiskRecord& disk);

  int32_t diskCount = 0;
  DiskRecord disks[kMaxDisks] = {};
  uint8_t sectorBuffer[512] = {};  // scratch of the sector reads while building
  char16_t windowsDirectory[kMaxPath] = {};
  std::mutex inventoryLock;

 private:
  DiskInventory() = default;
  DiskInventory(const DiskInventory&) = delete;
  DiskInventory& operator=(const DiskInventory&) = delete;

  void Rebuild();
  void Enumerate();  // holds inventoryLock
};

}  // namespace lwp
