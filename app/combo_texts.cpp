/*
 * Builds the display strings for disks, partitions and the Windows version from inventory records
 * and plain values. Each function formats into a local array and returns it as a string, so no
 * state is shared between calls. A partition's item is put together from its label and size texts,
 * which can also be had separately.
 */
#include "app/combo_texts.h"

#include <cstring>

#include "disk/size_display.h"
#include "disk/volume_probe.h"
#include "text/format.h"

namespace lwp {

namespace {

constexpr uint64_t kGiB = 1073741824ull;

// The basic data partition type, {EBD0A0A2-B9E5-4433-87C0-68B6B72699C7}.
constexpr Guid kBasicDataPartitionType = {
    0xEBD0A0A2, 0xB9E5, 0x4433, {0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7}};

// The record holds its type as 16 raw bytes, so the Guid is written out as bytes before the two
// are compared.
bool IsType(const Identifier16& type, const Guid& guid) {
  uint8_t bytes[16];
  guid.ToBytes(bytes);
  return std::memcmp(type.data(), bytes, 16) == 0;
}

const char16_t* StyleSuffix(uint32_t partitionStyle) {
  switch (partitionStyle) {
    case 0:
      return u"+MBR";
    case 1:
      return u"+GPT";
    default:
      return u"+RAW";
  }
}

}  // namespace

// The division drops the remainder: 512110190592 bytes give 476, not 477.
std::u16string DiskItemText(const DiskRecord& disk, bool firmwareIsUefi) {
  char16_t text[260];
  FormatToBuffer(text, u"HD%d:%s (%dGB)%s%s",
                 {disk.diskNumber, disk.model, disk.diskSize / kGiB,
                  firmwareIsUefi ? u" UEFI" : u" BIOS", StyleSuffix(disk.partitionStyle)});
  return text;
}

std::u16string PartitionLabelText(const PartitionRecord& partition) {
  // Zeroed because some paths below write nothing: an unlabelled partition that is not GPT, or is
  // GPT of another type, returns the empty string.
  char16_t label[32] = {};
  if (partition.volumeLabel[0] != 0) {
    FormatToBuffer(label, u"%s", {partition.volumeLabel});
  } else if (partition.partitionStyle == 1) {
    if (IsType(partition.partitionType, kEfiSystemPartitionType))
      FormatToBuffer(label, u"ESP");
    else if (IsType(partition.partitionType, kBasicDataPartitionType))
      FormatToBuffer(label, u"本地磁盘");
  }
  return label;
}

std::u16string PartitionSizeText(uint64_t bytes) {
  char16_t size[32];
  // Number and unit both come from the same byte count, so they have to agree on the scale.
  FormatToBuffer(size, u"%.2f%s", {ScaledSize(bytes), SizeUnit(bytes)});
  return size;
}

std::u16string PartitionItemText(const PartitionRecord& partition) {
  char16_t text[260];
  std::u16string label = PartitionLabelText(partition);
  std::u16string size = PartitionSizeText(partition.partitionLength);
  FormatToBuffer(text, u"%d:%s(%c:\\)(%s)%s",
                 {partition.partitionNumber, label, partition.letter, size, partition.fileSystem});
  return text;
}

std::u16string UnknownPartitionItemText(char16_t letter) {
  char16_t text[260];
  FormatToBuffer(text, u"(%c:\\)", {letter});
  return text;
}

std::u16string OsLabelText(const char16_t* productName, uint32_t major, uint32_t minor,
                           uint32_t build) {
  char16_t text[260];
  FormatToBuffer(text, u"%s %d.%d %d", {productName, major, minor, build});
  return text;
}

}  // namespace lwp
