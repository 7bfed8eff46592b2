// The texts of the main window's combo items and system label, each formatted into its fixed
// buffer (260 units; 32 for a partition's label and size).
#pragma once

#include <cstdint>
#include <string>

#include "disk/inventory_records.h"

namespace lwp {

// "HD0:SSD512 (476GB) UEFI+GPT": number, model, whole GiB, firmware, partition style.
std::u16string DiskItemText(const DiskRecord& disk, bool firmwareIsUefi);
// The volume label; else on GPT "ESP" for an EFI system partition, "本地磁盘" for basic data;
// else empty.
std::u16string PartitionLabelText(const PartitionRecord& partition);
// "100.00MB": the length scaled to its unit, two decimals.
std::u16string PartitionSizeText(uint64_t bytes);
// "3:本地磁盘(C:\)(465.13GB)NTFS".
std::u16string PartitionItemText(const PartitionRecord& partition);
// "(C:\)": a letter the inventory does not know.
std::u16string UnknownPartitionItemText(char16_t letter);
// "Windows 10 Pro 10.0 19045".
std::u16string OsLabelText(const char16_t* productName, uint32_t major, uint32_t minor,
                           uint32_t build);

}  // namespace lwp
