// Disks, layout entries and volumes for small simulated machines built in C++: the values that
// matter to a test, everything else as a plain Windows machine has it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/sim/sim_machine.h"

namespace lwp {

inline constexpr uint64_t kMiB = 1024ull * 1024;
inline constexpr uint64_t kGiB = 1024 * kMiB;

inline constexpr Guid kEspType = {
    0xC12A7328, 0xF81F, 0x11D2, {0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E, 0xC9, 0x3B}};
inline constexpr Guid kBasicDataType = {
    0xEBD0A0A2, 0xB9E5, 0x4433, {0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7}};
inline constexpr Guid kMsrType = {
    0xE3C9E316, 0x0B5C, 0x4DB8, {0x81, 0x7D, 0xF9, 0x2D, 0xF0, 0x02, 0x15, 0xAE}};

// A distinct GUID per number, for disk, partition and volume identifiers.
Guid TestGuid(uint32_t n);

// A fixed SATA disk with a vendor and product, of the given layout style (no entries yet).
SimDisk SataDisk(uint32_t number, uint64_t size, uint32_t style);
// Layout entries; offsets and lengths in MiB.
SimPartition MbrEntry(uint32_t number, uint64_t offsetMiB, uint64_t lengthMiB, bool active = false,
                      const std::string& fileSystem = "NTFS");
SimPartition GptEntry(uint32_t number, uint64_t offsetMiB, uint64_t lengthMiB, const Guid& type,
                      const std::string& fileSystem = "NTFS");
// A volume on one partition.
SimVolume VolumeOn(uint32_t disk, uint32_t partition, char16_t letter,
                   const std::u16string& fileSystem = u"NTFS", const std::u16string& label = u"",
                   uint64_t freeBytes = 0);

// C: and D:, two NTFS volumes on no particular disk: the ground of tests that need files and
// drives, not disks.
inline void AddPlainVolumes(SimMachine& m) {
  SimVolume c;
  c.guid.data1 = 0xC;
  c.letter = u'C';
  c.freeBytes = 50ull << 30;
  m.AddVolume(c);
  SimVolume d;
  d.guid.data1 = 0xD;
  d.letter = u'D';
  d.freeBytes = 20ull << 30;
  m.AddVolume(d);
}

}  // namespace lwp
