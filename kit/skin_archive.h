// The skin archive: a ZIP file held in memory that holds every layout and image of the program.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lwp::kit {

class SkinArchive {
 public:
  // Reads the archive's directory. Nothing when the bytes are not a readable ZIP file.
  static std::optional<SkinArchive> Open(std::vector<uint8_t> bytes);

  // The stored names, in archive order.
  const std::vector<std::u16string>& Names() const { return names_; }
  bool Contains(std::u16string_view name) const;

  // The uncompressed bytes of one member. Names match without regard to ASCII case, as they do
  // on Windows. Nothing when the member is missing, damaged (its CRC-32 does not match) or
  // encrypted.
  std::optional<std::vector<uint8_t>> Read(std::u16string_view name) const;

 private:
  explicit SkinArchive(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

  std::vector<uint8_t> bytes_;
  std::vector<std::u16string> names_;  // in the archive's order: Read goes by position
};

}  // namespace lwp::kit
