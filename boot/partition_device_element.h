// The partition device element: how the store names one partition (a 72-byte PartitionLocator)
// and the 88-byte element that carries it after an options GUID: the RAM disk options' SDI
// device (element 31000003, no options) and an ordinary loader's application device.
#pragma once

#include <cstddef>
#include <cstdint>

#include "system/identifier16.h"
#include "system/little_endian.h"

namespace lwp {

// Partition table flag of a PartitionLocator: 1 for an MBR partition, 0 for GPT.
inline constexpr uint32_t kLocatorFlagMbr = 1;
inline constexpr uint32_t kLocatorFlagGpt = 0;
// The flag for a partition style (0 MBR, 1 GPT); any other style keeps the MBR value.
uint32_t LocatorFlagForStyle(uint32_t partitionStyle);

// What names one partition: its 16-byte identifier, its disk's, and the table flag.
struct PartitionTarget {
  Identifier16 partitionId = {};
  Identifier16 diskId = {};
  uint32_t tableFlag = kLocatorFlagMbr;
  int32_t diskNumber = -1;  // the inventory's; not part of any element
};

inline constexpr uint32_t kLocatorKindPartition = 6;

struct PartitionLocator {
  Le32 kind = kLocatorKindPartition;
  Le32 reserved04;
  Le32 length = 72;  // the block's own length
  Le32 reserved0C;
  Identifier16 partitionId = {};
  Le32 reserved20;
  Le32 tableFlag;
  Identifier16 diskId = {};
  uint8_t reserved38[16] = {};
};
static_assert(sizeof(PartitionLocator) == 72);
static_assert(offsetof(PartitionLocator, kind) == 0);
static_assert(offsetof(PartitionLocator, length) == 8);
static_assert(offsetof(PartitionLocator, partitionId) == 16);
static_assert(offsetof(PartitionLocator, tableFlag) == 36);
static_assert(offsetof(PartitionLocator, diskId) == 40);

struct PartitionDeviceElement {
  uint8_t optionsObject[16] = {};  // a GUID in its memory layout; zero for none
  PartitionLocator partition;
};
static_assert(sizeof(PartitionDeviceElement) == 88);
static_assert(offsetof(PartitionDeviceElement, partition) == 0x10);

// Element 31000003 of the RAM disk options: no options GUID, then the SDI file's partition.
using SdiDeviceElement = PartitionDeviceElement;

PartitionLocator MakePartitionLocator(const PartitionTarget& target);
SdiDeviceElement MakeSdiDeviceElement(const PartitionTarget& target);

}  // namespace lwp
