// Boot options (EFI_LOAD_OPTION, the bytes of a firmware "Boot####" variable) as the simulated
// firmware makes and reads them: the default options of a UEFI machine described without its
// firmware variables, and the model of the next start, which must read them as firmware does
// without the program's own code.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "text/guid.h"

namespace lwp::simfw {

inline constexpr uint32_t kLoadOptionActive = 1;

// A boot option that names a GPT partition (hard drive media node) and a file on it.
struct SimLoadOption {
  uint32_t attributes = kLoadOptionActive;
  std::string description;
  bool hasPartition = false;  // a hard drive media node with a GPT signature was found
  uint32_t partitionNumber = 0;
  uint64_t partitionStart = 0;   // in sectors
  uint64_t partitionLength = 0;  // in sectors
  Guid partition;                // the GPT partition's unique GUID
  std::string path;              // the file path node, e.g. "\EFI\Microsoft\Boot\bootmgfw.efi"
};

std::vector<uint8_t> BuildLoadOption(const SimLoadOption& option);
// None when the bytes are no load option a firmware would take (lengths past the end, no end of
// the description, a device path without its end node).
std::optional<SimLoadOption> ParseLoadOption(const std::vector<uint8_t>& bytes);

// "Boot0001" for 1.
std::string BootVariableName(uint16_t number);
// A UINT16 list (BootOrder) or value (BootNext); none when the length is odd.
std::optional<std::vector<uint16_t>> ReadUint16List(const std::vector<uint8_t>& bytes);

}  // namespace lwp::simfw
