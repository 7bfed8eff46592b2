/*
 * Decodes a firmware boot option in one forward pass, then matches or names options. The cursor
 * `at` moves from the fixed header over the description to the device path nodes, and each read
 * follows a check that its bytes exist. Matching works on the decoded struct alone.
 */
#include "boot/load_option.h"

#include <algorithm>

#include "text/wide.h"

namespace lwp {

namespace {

constexpr size_t kHeaderBytes = 6;  // UINT32 attributes, UINT16 device path list length
constexpr size_t kNodeHeaderBytes = 4;
constexpr uint8_t kMediaType = 4;
constexpr uint8_t kHardDriveSubtype = 1;
constexpr uint8_t kFilePathSubtype = 4;
constexpr uint8_t kEndType = 0x7F;
constexpr size_t kHardDriveNodeBytes = 42;
constexpr size_t kHardDriveSignatureAt = 24;
constexpr size_t kHardDriveSignatureTypeAt = 41;
constexpr uint8_t kSignatureGpt = 2;

// Does no bounds check: the caller must know that `at + 1` lies inside `b`.
uint16_t Le16(const std::vector<uint8_t>& b, size_t at) {
  return uint16_t(b[at] | b[at + 1] << 8);
}

}  // namespace

std::optional<LoadOption> ParseLoadOption(const std::vector<uint8_t>& b) {
  if (b.size() < kHeaderBytes)
    return std::nullopt;
  LoadOption option;
  option.attributes =
      uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  const size_t listBytes = Le16(b, 4);
  size_t at = kHeaderBytes;
  for (;; at += 2) {
    if (at + 2 > b.size())
      return std::nullopt;
    const uint16_t unit = Le16(b, at);
    if (!unit)
      break;
    option.description.push_back(char16_t(unit));
  }
  at += 2;
  // `at` is at most `b.size()` here, so the subtraction cannot wrap. Bytes after the list are
  // ignored.
  if (listBytes > b.size() - at)
    return std::nullopt;
  // Only the first device path counts: that is the one the firmware starts. An end node of
  // either kind (the whole list, or this instance) closes it.
  const size_t end = at + listBytes;
  while (true) {
    // `at` never passes `end`, since a node's length is checked against the rest. An empty list,
    // or one that runs out before an end node, stops here.
    if (end - at < kNodeHeaderBytes)
      return std::nullopt;
    const uint8_t type = b[at], subtype = b[at + 1];
    const size_t length = Le16(b, at + 2);
    // A length of zero would otherwise keep `at` in place and loop forever.
    if (length < kNodeHeaderBytes || length > end - at)
      return std::nullopt;
    if (type == kEndType)
      return option;
    // The exact length is tested before the signature type is read: offset 41 is the last byte of
    // a 42-byte node, and the 16 signature bytes at 24 to 39 fit too.
    if (type == kMediaType && subtype == kHardDriveSubtype && length == kHardDriveNodeBytes &&
        b[at + kHardDriveSignatureTypeAt] == kSignatureGpt) {
      Identifier16 id;
      std::copy_n(b.begin() + std::ptrdiff_t(at + kHardDriveSignatureAt), id.size(), id.begin());
      option.gptPartitions.push_back(id);
    } else if (type == kMediaType && subtype == kFilePathSubtype) {
      // A path may come in several nodes, each NUL-terminated within its own length.
      for (size_t u = at + kNodeHeaderBytes; u + 1 < at + length; u += 2) {
        const uint16_t unit = Le16(b, u);
        if (!unit)
          break;
        option.filePath.push_back(char16_t(unit));
      }
    }
    at += length;
  }
}

bool IsWindowsBootManagerOption(const LoadOption& option, const Identifier16& espPartition) {
  return std::ranges::find(option.gptPartitions, espPartition) != option.gptPartitions.end() &&
         EqualsIgnoreCase(option.filePath, kWindowsBootManagerPath);
}

std::u16string BootOptionName(uint16_t number) {
  static const char16_t kDigits[] = u"0123456789ABCDEF";
  std::u16string name = u"Boot";
  // Takes the highest digit first and keeps leading zeros: 0x001A gives 0, 0, 1, A, so "Boot001A".
  for (int shift = 12; shift >= 0; shift -= 4) name.push_back(kDigits[(number >> shift) & 15]);
  return name;
}

}  // namespace lwp
