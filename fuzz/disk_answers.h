// A physical disk's answers as a fuzz input: after one byte choosing the machine shape, the
// fields (fuzz_input.h) of disk 0's device information (8 bytes), its storage device descriptor,
// its drive layout header and entries, then any number of sectors (an 8-byte offset followed by
// the sector's bytes). A missing device information, descriptor or layout makes that request
// fail; a sector not given reads as the machine's own.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "platform/files.h"
#include "platform/sim/sim_machine.h"

namespace lwp::fuzz {

struct DiskAnswers {
  std::optional<FsDeviceInformation> device;
  std::optional<std::vector<uint8_t>> descriptor;
  std::optional<DriveLayoutInformationEx> layout;
  std::map<int64_t, std::vector<uint8_t>> sectors;
};

DiskAnswers ReadDiskAnswers(FieldReader& input);

// The answers a machine's disk gives, in the input form, after the shape byte; the sectors read
// are LBA 0 and 1 and the first sector of every layout entry.
std::vector<uint8_t> DiskAnswerBytes(Handle& disk, uint8_t shape);

// A disk handle that answers from `answers` and passes every other request to the machine's.
std::unique_ptr<Handle> AnsweringDisk(std::unique_ptr<Handle> real, const DiskAnswers& answers);

}  // namespace lwp::fuzz
