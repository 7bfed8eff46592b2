// A BCD store as the boot manager reads it from its file: every object's type and elements,
// read straight from the hive file on the boot partition (never from a loaded copy in memory,
// which the PC does not see until it is written out).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace lwp::nextstart {

// The well-known identifier of the Windows boot manager object, as its key is named.
inline constexpr char kBootManagerId[] = "{9dea862c-5cdd-4e70-acc1-f32b344d4795}";

inline constexpr uint32_t kWindowsLoaderType = 0x10200003;
inline constexpr uint32_t kDeviceOptionsType = 0x30000000;

struct StoreObjectView {
  uint32_t type = 0;                                     // 0: the object has no readable type
  std::map<std::string, std::vector<uint8_t>> elements;  // "11000001" -> Element bytes

  const std::vector<uint8_t>* Element(const std::string& number) const;
  // An element holding text (REG_SZ as UTF-16LE), read as ASCII: what the boot manager compares.
  std::optional<std::string> Text(const std::string& number) const;
  // An element holding a list of object identifiers (REG_MULTI_SZ); one identifier for a text.
  std::vector<std::string> Ids(const std::string& number) const;
};

struct StoreView {
  std::map<std::string, StoreObjectView> objects;  // by key name, lowered

  const StoreObjectView* Object(const std::string& id) const;  // letter case ignored
};

// Reads a store file; none when it is missing or not a hive the boot manager could read.
std::optional<StoreView> ReadStoreView(const std::string& hostFile);

}  // namespace lwp::nextstart
