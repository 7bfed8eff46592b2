// A firmware boot option (EFI_LOAD_OPTION, the bytes of a "Boot####" variable): attributes,
// the length of the device path list, a NUL-terminated UTF-16 description and the device path
// list. The bytes come from the firmware, which any program with the privilege can fill: every
// length is checked against what is there before it is used.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "system/identifier16.h"

namespace lwp {

inline constexpr uint32_t kLoadOptionActive = 1;
inline constexpr char16_t kWindowsBootManagerPath[] = u"\\EFI\\Microsoft\\Boot\\bootmgfw.efi";

struct LoadOption {
  uint32_t attributes = 0;
  std::u16string description;
  // The partitions its first device path names by GPT signature (hard drive media nodes), and
  // its file path, the text of its file path nodes joined.
  std::vector<Identifier16> gptPartitions;
  std::u16string filePath;
  bool active() const { return (attributes & kLoadOptionActive) != 0; }
};

// None when the bytes are no whole load option: too short, a description without its end, a
// list length or a node length past the bytes, a node shorter than its header, no end node.
std::optional<LoadOption> ParseLoadOption(const std::vector<uint8_t>& bytes);

// Whether the option starts the Windows boot manager from the EFI system partition whose GPT
// partition GUID is `espPartition`.
bool IsWindowsBootManagerOption(const LoadOption& option, const Identifier16& espPartition);

// "Boot0001" for 1, as the firmware names its options (upper-case hexadecimal digits).
std::u16string BootOptionName(uint16_t number);

}  // namespace lwp
