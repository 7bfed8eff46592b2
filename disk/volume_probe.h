// Turns the entries of a disk's drive layout into filled partition slots: the volume on each
// partition (letter, free space, label, file system), whether it carries the running Windows,
// a temporary letter for boot partitions that have none, and the boot-sector marks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "disk/inventory_records.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace lwp {

class DiskInventory;

// The type GUID of an EFI system partition, {C12A7328-F81F-11D2-BA4B-00A0C93EC93B}.
inline constexpr Guid kEfiSystemPartitionType = {
    0xC12A7328, 0xF81F, 0x11D2, {0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E, 0xC9, 0x3B}};

// The drive letter among a volume's mount paths: only a drive root ("D:\") gives one. A volume
// mounted only on a folder ("C:\data\") has no letter of its own: that folder's letter
// belongs to the volume holding the folder, which may sit on another disk. 0 when none.
char16_t DriveLetterAmong(const std::vector<std::u16string>& paths);

// Fills slot `slot` of the record at position `diskCount` from a layout entry of disk
// `diskNumber` and the volume that sits on it. True when it recorded a volume or a temporary
// letter. A slot outside the record is left alone (false).
bool ProbePartition(DiskInventory& inventory, int32_t diskNumber, uint32_t slot,
                    const PartitionInformationEx& entry);
// The same for a partition that no volume claims: only a boot candidate gets anything beyond
// the layout fields, through a temporary letter.
bool ProbeUnmountedPartition(DiskInventory& inventory, int32_t diskNumber, PartitionRecord& record,
                             const PartitionInformationEx& entry);
// The partition's first sector's marks, read once: the OEM name "-FVE-FS-" (BitLocker's
// metadata is there) or "MSWIN4.1". Uses the inventory's sector buffer.
struct BootSectorMarks {
  bool marked = false;     // either name
  bool bitLocker = false;  // "-FVE-FS-"
};
BootSectorMarks ProbeBootSector(DiskInventory& inventory, Handle& disk,
                                const PartitionInformationEx& entry);

// Defines a free drive letter for \Device\Harddisk<disk>\Partition<partition> and records it in
// the slot; false (nothing recorded, nothing left defined) when no letter is free or the
// definition does not give a present drive.
bool AssignTemporaryLetter(PartitionRecord& record, int32_t diskNumber, uint32_t partitionNumber);
// The highest upper-case letter that no drive uses, searching from Z; 0 when none is free or the
// drives cannot be listed.
char16_t FindFreeLetter();

}  // namespace lwp
