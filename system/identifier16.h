// The 16-byte forms in which the boot store's device elements name disks and partitions, and in
// which the disk inventory records them so the two can be compared byte for byte.
// Disk: GPT disk GUID, or the MBR disk signature followed by 12 zero bytes.
// Partition: GPT partition GUID, or the MBR starting offset (8 bytes LE) followed by 8 zero bytes.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

namespace lwp {

using Identifier16 = std::array<uint8_t, 16>;

// All zero stands for "unknown" on both sides, so it never matches anything.
inline bool IsAllZero(const Identifier16& id) {
  return std::all_of(id.begin(), id.end(), [](uint8_t b) { return b == 0; });
}

}  // namespace lwp
