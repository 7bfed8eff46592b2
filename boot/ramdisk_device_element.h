// The RAM disk device element: elements 11000001 and 21000001 of the WinPE loader, a RAM disk
// made from an image file on a partition, laid out byte for byte as the boot manager reads it.
// Three nested headers each give the length from where they start to the element's end.
#pragma once

#include <cstddef>
#include <cstdint>

#include "boot/partition_device_element.h"
#include "platform/win_types.h"
#include "system/little_endian.h"

namespace lwp {

// The image path inside the element, with its NUL.
inline constexpr char16_t kWinPeImagePath[] = u"\\WINPE\\WINPE.WIM";
inline constexpr size_t kWinPeImagePathUnits = sizeof kWinPeImagePath / sizeof(char16_t);

inline constexpr uint32_t kDeviceKindRamdisk = 3;

struct RamdiskDeviceElement {
  uint8_t optionsObject[16] = {};  // the RAM disk options object's GUID, in its memory layout
  Le32 reserved10;
  Le32 fixed14 = 1;
  Le32 deviceLength = 174 - 0x10;  // 158
  Le32 reserved1C;
  Le32 deviceKind = kDeviceKindRamdisk;
  Le32 reserved24;
  Le32 reserved28;
  Le32 ramdiskLength = 174 - 0x24;  // 138
  Le32 reserved30;
  Le32 fixed34 = 5;
  Le32 fixed38 = 1;
  Le32 fileLength = 174 - 0x38;  // 118
  Le32 fixed40 = 5;
  PartitionLocator partition;  // where the image file lies
  Le16 imagePath[kWinPeImagePathUnits];
};
static_assert(sizeof(RamdiskDeviceElement) == 174);
static_assert(offsetof(RamdiskDeviceElement, deviceLength) == 0x18);
static_assert(offsetof(RamdiskDeviceElement, deviceKind) == 0x20);
static_assert(offsetof(RamdiskDeviceElement, ramdiskLength) == 0x2C);
static_assert(offsetof(RamdiskDeviceElement, fileLength) == 0x3C);
static_assert(offsetof(RamdiskDeviceElement, partition) == 0x44);
static_assert(offsetof(RamdiskDeviceElement, imagePath) == 0x8C);

RamdiskDeviceElement MakeRamdiskDeviceElement(const Guid& optionsObject,
                                              const PartitionTarget& target);

// Whether the element names kWinPeImagePath (letter case counts).
bool NamesWinPeImage(const RamdiskDeviceElement& element);

}  // namespace lwp
