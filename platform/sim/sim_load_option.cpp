/*
 * Turns boot options into the bytes of a firmware variable and back. BuildLoadOption writes
 * attributes, device path length, description and then the device path; ParseLoadOption walks the
 * same layout and checks each length before it reads. Both share the little-endian helpers, and no
 * state is kept between calls.
 */
#include "platform/sim/sim_load_option.h"

#include <cstdio>

namespace lwp::simfw {

namespace {

constexpr uint8_t kMediaType = 4;
constexpr uint8_t kHardDriveSubtype = 1;
constexpr uint8_t kFilePathSubtype = 4;
constexpr uint8_t kEndType = 0x7F;
constexpr uint8_t kEndEntireSubtype = 0xFF;
constexpr size_t kHardDriveNodeBytes = 42;
constexpr uint8_t kGptSignatureType = 2;
constexpr uint8_t kGptPartitionFormat = 2;

void Put16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
void Put64(std::vector<uint8_t>& b, uint64_t v) {
  for (int i = 0; i < 8; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
// Reads little-endian, so 34 12 gives 0x1234. It checks no bounds: the caller makes sure that
// `bytes` bytes exist from `at`.
uint64_t Get(const std::vector<uint8_t>& b, size_t at, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b[at + size_t(i)];
  return v;
}
void PutUtf16z(std::vector<uint8_t>& b, const std::string& text) {
  // Each byte becomes one unit; the cast keeps bytes from 0x80 up from being sign-extended.
  for (char c : text) Put16(b, uint8_t(c));
  Put16(b, 0);
}

}  // namespace

std::vector<uint8_t> BuildLoadOption(const SimLoadOption& option) {
  // Built first because its size is written ahead of the description.
  std::vector<uint8_t> path;
  if (option.hasPartition) {
    path.push_back(kMediaType);
    path.push_back(kHardDriveSubtype);
    Put16(path, uint16_t(kHardDriveNodeBytes));
    Put32(path, option.partitionNumber);
    Put64(path, option.partitionStart);
    Put64(path, option.partitionLength);
    uint8_t id[16];
    option.partition.ToBytes(id);
    path.insert(path.end(), id, id + 16);
    path.push_back(kGptPartitionFormat);
    path.push_back(kGptSignatureType);
  }
  if (!option.path.empty()) {
    path.push_back(kMediaType);
    path.push_back(kFilePathSubtype);
    // Header, text and terminator in bytes: a path of 2 characters gives 4 + 3 * 2 = 10.
    Put16(path, uint16_t(4 + (option.path.size() + 1) * 2));
    PutUtf16z(path, option.path);
  }
  path.insert(path.end(), {kEndType, kEndEntireSubtype, 4, 0});

  std::vector<uint8_t> out;
  Put32(out, option.attributes);
  Put16(out, uint16_t(path.size()));
  PutUtf16z(out, option.description);
  out.insert(out.end(), path.begin(), path.end());
  return out;
}

std::optional<SimLoadOption> ParseLoadOption(const std::vector<uint8_t>& b) {
  if (b.size() < 6)
    return std::nullopt;
  SimLoadOption option;
  option.attributes = uint32_t(Get(b, 0, 4));
  const size_t listBytes = size_t(Get(b, 4, 2));
  size_t at = 6;
  for (;; at += 2) {
    if (at + 2 > b.size())
      return std::nullopt;
    const uint16_t unit = uint16_t(Get(b, at, 2));
    if (!unit)
      break;
    option.description += unit < 0x80 ? char(unit) : '?';
  }
  at += 2;
  // The subtraction cannot wrap, as the loop above left `at` at or before the end of the buffer.
  if (listBytes > b.size() - at)
    return std::nullopt;
  const size_t end = at + listBytes;
  while (true) {
    if (at + 4 > end)
      return std::nullopt;
    const uint8_t type = b[at], subtype = b[at + 1];
    const size_t length = size_t(Get(b, at + 2, 2));
    // A length under 4 would not even cover the header, and 0 would keep the walk on the same node
    // forever.
    if (length < 4 || length > end - at)
      return std::nullopt;
    if (type == kEndType && subtype == kEndEntireSubtype)
      return option;
    // The exact length of 42 makes the fixed offsets below readable without further checks. Other
    // nodes are skipped by their length.
    if (type == kMediaType && subtype == kHardDriveSubtype && length == kHardDriveNodeBytes &&
        b[at + 41] == kGptSignatureType) {
      option.hasPartition = true;
      option.partitionNumber = uint32_t(Get(b, at + 4, 4));
      option.partitionStart = Get(b, at + 8, 8);
      option.partitionLength = Get(b, at + 16, 8);
      option.partition = Guid::FromBytes(b.data() + at + 24);
    } else if (type == kMediaType && subtype == kFilePathSubtype) {
      // A later file path node replaces an earlier one.
      option.path.clear();
      for (size_t u = at + 4; u + 1 < at + length; u += 2) {
        const uint16_t unit = uint16_t(Get(b, u, 2));
        if (!unit)
          break;
        option.path += unit < 0x80 ? char(unit) : '?';
      }
    }
    at += length;
  }
}

std::string BootVariableName(uint16_t number) {
  char name[16];
  std::snprintf(name, sizeof name, "Boot%04X", number);
  return name;
}

std::optional<std::vector<uint16_t>> ReadUint16List(const std::vector<uint8_t>& bytes) {
  // Empty input passes and gives an empty list, not none.
  if (bytes.size() % 2)
    return std::nullopt;
  std::vector<uint16_t> out;
  for (size_t at = 0; at < bytes.size(); at += 2) out.push_back(uint16_t(Get(bytes, at, 2)));
  return out;
}

}  // namespace lwp::simfw
