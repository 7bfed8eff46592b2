// The binary device elements of the WinPE entry, laid out byte for byte as the boot manager
// reads them. All numbers little-endian; GUIDs in their Windows memory layout.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/win_types.h"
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
};

// A 72-byte block naming one partition.
inline constexpr size_t kPartitionLocatorBytes = 72;
// Element 31000003 of the RAM disk options: no options GUID, then the SDI file's partition.
inline constexpr size_t kSdiDeviceElementBytes = 88;
// Elements 11000001 and 21000001 of the WinPE loader: a RAM disk of the image on a partition.
inline constexpr size_t kRamdiskDeviceElementBytes = 174;

using SdiDeviceElement = std::array<uint8_t, kSdiDeviceElementBytes>;
using RamdiskDeviceElement = std::array<uint8_t, kRamdiskDeviceElementBytes>;

// The image path inside the RAM disk element, with its NUL: 34 bytes at 0x8C.
inline constexpr char16_t kWinPeImagePath[] = u"\\WINPE\\WINPE.WIM";
inline constexpr size_t kRamdiskImagePathOffset = 0x8C;

// Offsets inside a RamdiskDeviceElement that the recogniser reads.
inline constexpr size_t kRamdiskTableFlagOffset = 0x68;
inline constexpr size_t kRamdiskPartitionIdOffset = 0x54;
inline constexpr size_t kRamdiskDiskIdOffset = 0x6C;

// Offsets of a PartitionLocator that follows a 16-byte options GUID (the SDI element's layout,
// also the layout of an ordinary partition device element such as a Windows loader's).
inline constexpr size_t kPartitionDeviceKindOffset = 0x10;
inline constexpr size_t kPartitionDeviceLengthOffset = 0x18;
inline constexpr size_t kPartitionDevicePartitionIdOffset = 0x20;
inline constexpr size_t kPartitionDeviceTableFlagOffset = 0x34;
inline constexpr size_t kPartitionDeviceDiskIdOffset = 0x38;

// Writes a PartitionLocator at `out` (72 bytes).
void WritePartitionLocator(uint8_t* out, const PartitionTarget& target);

SdiDeviceElement MakeSdiDeviceElement(const PartitionTarget& target);
RamdiskDeviceElement MakeRamdiskDeviceElement(const Guid& optionsObject,
                                              const PartitionTarget& target);

}  // namespace lwp
