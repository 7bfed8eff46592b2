/*
 * Builds the binary device elements as fixed-size byte arrays that start zeroed. Both makers share
 * one partition locator writer, placing its output at 0x10 in the SDI element and at 0x44 in the
 * RAM disk one, so a change to the locator's layout reaches both.
 */
#include "boot/device_element.h"

#include <cstring>

namespace lwp {

// Any style other than GPT gets the MBR flag.
uint32_t LocatorFlagForStyle(uint32_t partitionStyle) {
  return partitionStyle == win::PARTITION_STYLE_GPT_ ? kLocatorFlagGpt : kLocatorFlagMbr;
}

void WritePartitionLocator(uint8_t* out, const PartitionTarget& target) {
  // Bytes no field covers, such as 4 to 7, must not keep what the buffer held before.
  std::memset(out, 0, kPartitionLocatorBytes);
  WriteLe32(out + 0, 6);  // a partition
  WriteLe32(out + 8, kPartitionLocatorBytes);
  std::memcpy(out + 16, target.partitionId.data(), 16);
  WriteLe32(out + 36, target.tableFlag);
  std::memcpy(out + 40, target.diskId.data(), 16);
}

SdiDeviceElement MakeSdiDeviceElement(const PartitionTarget& target) {
  SdiDeviceElement e{};
  WritePartitionLocator(e.data() + 0x10, target);
  return e;
}

RamdiskDeviceElement MakeRamdiskDeviceElement(const Guid& optionsObject,
                                              const PartitionTarget& target) {
  RamdiskDeviceElement e{};
  optionsObject.ToBytes(e.data());
  // Nested headers, each giving the length from where it starts to the end of the element.
  WriteLe32(e.data() + 0x14, 1);
  // The element is 174 bytes and this header starts at 0x10, giving 174 - 16.
  WriteLe32(e.data() + 0x18, kRamdiskDeviceElementBytes - 0x10);  // 158
  WriteLe32(e.data() + 0x20, 3);                                  // a RAM disk
  WriteLe32(e.data() + 0x2C, kRamdiskDeviceElementBytes - 0x24);  // 138
  WriteLe32(e.data() + 0x34, 5);
  WriteLe32(e.data() + 0x38, 1);
  WriteLe32(e.data() + 0x3C, kRamdiskDeviceElementBytes - 0x38);  // 118
  WriteLe32(e.data() + 0x40, 5);
  WritePartitionLocator(e.data() + 0x44, target);
  std::memcpy(e.data() + kRamdiskImagePathOffset, kWinPeImagePath, sizeof kWinPeImagePath);
  return e;
}

}  // namespace lwp
