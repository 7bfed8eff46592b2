/*
 * Builds simulated disks, layout entries and volumes from the few values a test names. Identifiers
 * come from TestGuid in number ranges of their own: disks from 100, partitions from 1000 in order
 * of creation, volumes from 2000. A volume is tied to its partition by disk and partition number,
 * not by GUID.
 */
#include "tests/support/sim_disks.h"

namespace lwp {

Guid TestGuid(uint32_t n) {
  // Unsigned addition keeps data1 different for every n; the last two bytes repeat just its low 16
  // bits.
  return Guid{
      0x5A000000u + n, 0x1234, 0x4ABC, {0x80, 0x11, 0, 0, 0, 0, uint8_t(n >> 8), uint8_t(n)}};
}

SimDisk SataDisk(uint32_t number, uint64_t size, uint32_t style) {
  SimDisk disk;
  disk.number = number;
  disk.size = size;
  disk.style = style;
  disk.busType = win::BusTypeSata;
  disk.vendor = "ATA";
  disk.product = "TestDisk " + std::to_string(number);
  disk.mbrSignature = 0x1A2B3C00u + number;
  disk.gptDiskId = TestGuid(100 + number);
  return disk;
}

SimPartition MbrEntry(uint32_t number, uint64_t offsetMiB, uint64_t lengthMiB, bool active,
                      const std::string& fileSystem) {
  SimPartition entry;
  entry.number = number;
  entry.offset = int64_t(offsetMiB * kMiB);
  entry.length = int64_t(lengthMiB * kMiB);
  // Any name but exactly "FAT32", an empty one included, gets 0x07.
  entry.mbrType = fileSystem == "FAT32" ? 0x0C : 0x07;
  entry.active = active;
  entry.fileSystem = fileSystem;
  return entry;
}

SimPartition GptEntry(uint32_t number, uint64_t offsetMiB, uint64_t lengthMiB, const Guid& type,
                      const std::string& fileSystem) {
  SimPartition entry;
  entry.number = number;
  entry.offset = int64_t(offsetMiB * kMiB);
  entry.length = int64_t(lengthMiB * kMiB);
  entry.gptType = type;
  static uint32_t nextId = 1000;  // every partition GUID of the process differs
  // The id depends on how many entries the process made before, so a test reads it from the entry
  // instead of expecting a fixed number.
  entry.gptId = TestGuid(nextId++);
  entry.fileSystem = fileSystem;
  return entry;
}

SimVolume VolumeOn(uint32_t disk, uint32_t partition, char16_t letter,
                   const std::u16string& fileSystem, const std::u16string& label,
                   uint64_t freeBytes) {
  SimVolume volume;
  // Disk 1, partition 2 gives 2102; partition numbers below 100 keep the disks' ranges apart.
  volume.guid = TestGuid(2000 + disk * 100 + partition);
  volume.extents = {{disk, partition}};
  volume.letter = letter;
  volume.fileSystem = fileSystem;
  volume.label = label;
  volume.freeBytes = freeBytes;
  return volume;
}

}  // namespace lwp
