// Questions asked of an open physical disk while the inventory is built.
#pragma once

#include <cstdint>

#include "disk/inventory_records.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace lwp {

class DiskInventory;

inline constexpr uint64_t kMinimumDiskBytes = 1073741824;  // smaller disks are not listed
inline constexpr uint32_t kIdentifierFieldBytes = 25;

// The drive type of a device handle, numbered as GetDriveTypeW numbers them (0 when unknown).
uint32_t ClassifyDevice(Handle& device);
// The STORAGE_BUS_TYPE of a disk, or 0.
uint32_t QueryBusType(Handle& disk);
// The disk's size in bytes from the first size query that answers, or 0.
uint64_t QueryDiskSize(Handle& disk);
// Vendor (or product) identification from the storage descriptor, trimmed; empty when none.
void QueryModel(Handle& disk, char16_t (&model)[40]);
// Tidies a 25-byte identification field in place: NULs among its first 24 bytes become spaces,
// then leading spaces are removed and trailing ones become NULs.
void TrimIdentifier(uint8_t* field);
// The 16-byte disk identifier read from the disk's own sectors (MBR signature or GPT disk
// GUID); all zero when it cannot be read. Uses the inventory's sector buffer.
Identifier16 ReadDiskIdentifier(DiskInventory& inventory, Handle& disk, uint32_t partitionStyle);

}  // namespace lwp
