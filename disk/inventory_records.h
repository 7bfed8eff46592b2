// The records of the disk inventory: one fixed block per process holding up to 16 disk records,
// each with 26 partition slots. Slot i of a disk describes entry i of its drive layout; slots of
// entries that were skipped stay zero, so they are never compacted.
//
// Two ways to name a disk: its disk number N (the device \\.\PhysicalDriveN, what the boot store
// and the main window use) and its inventory position (index into `disks`). They coincide only
// when no lower-numbered disk was left out.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>

#include "system/identifier16.h"

namespace lwp {

inline constexpr int kMaxDisks = 16;
inline constexpr int kSlotsPerDisk = 26;

struct PartitionRecord {
  uint32_t partitionNumber = 0;   // counted from 1; 0 marks an empty slot
  char16_t letter = 0;            // exactly as the system reported it; 0 for none
  bool bootCandidate = false;     // MBR: active; GPT: EFI system partition
  bool bootSectorMarked = false;  // OEM name "-FVE-FS-" or "MSWIN4.1"
  bool bitLockerMarked = false;   // OEM name "-FVE-FS-": BitLocker's metadata is on it
  bool letterAssigned = false;    // the inventory defined `letter` itself
  uint32_t partitionStyle = 0;    // 0 MBR, 1 GPT
  bool holdsWindows = false;  // carries the running Windows (or, inside WinPE, an installed one)
  uint64_t startingOffset = 0;
  uint64_t partitionLength = 0;
  uint64_t freeBytes = 0;
  char16_t volumeLabel[32] = {};
  char16_t fileSystem[9] = {};
  Identifier16 partitionId = {};
  Identifier16 partitionType = {};  // GPT type GUID; zero for MBR
  char16_t assignedDrive[6] = {};   // "Z:" when letterAssigned

  // Field by field: the padding between fields holds no value, so records never compare as bytes.
  friend bool operator==(const PartitionRecord&, const PartitionRecord&) = default;
};

struct DiskRecord {
  int32_t diskNumber = 0;
  uint32_t partitionStyle = 0;  // 0 MBR, 1 GPT, 2 RAW; 0 also when the layout is unreadable
  uint64_t diskSize = 0;
  char16_t model[40] = {};  // at most 25 characters are stored
  uint32_t slotCount = 0;   // slots the lookups scan; never more than kSlotsPerDisk
  PartitionRecord partitions[kSlotsPerDisk] = {};
  Identifier16 diskId = {};

  friend bool operator==(const DiskRecord&, const DiskRecord&) = default;
};

}  // namespace lwp
