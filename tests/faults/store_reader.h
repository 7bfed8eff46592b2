// A BCD store file read straight from its hive with hivex: objects by GUID, their type and the
// data of every element. Fast enough to read the store after each of hundreds of runs.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/test_bytes.h"

namespace lwp {

struct StoreObject {
  std::optional<uint32_t> type;                          // Description\Type
  std::map<std::string, std::vector<uint8_t>> elements;  // lower-case element number -> data
  // The installation record a loader holds, as text (every key and value below it, in order of
  // name): "Before" when marked whole, else "Before.new" when marked whole, else none.
  std::optional<std::string> record;
  const std::vector<uint8_t>* Element(const std::string& number) const;
};

struct StoreFile {
  std::map<std::string, StoreObject> objects;                // by lower-case GUID text with braces
  const StoreObject* Object(const std::string& guid) const;  // any case
};

// The first difference between two stores, object for object and element for element; empty
// when there is none.
std::string StoreChange(const StoreFile& before, const StoreFile& after);

// Nothing when the file is not a hive or has no Objects key.
std::optional<StoreFile> ReadStoreFile(const std::string& hostFile);

// Element data as the store keeps it: REG_SZ without its NUL, REG_MULTI_SZ as its strings
// (UTF-16LE narrowed to ASCII, enough for GUIDs and paths).
std::string ElementText(const std::vector<uint8_t>& data);
std::vector<std::string> ElementStrings(const std::vector<uint8_t>& data);

}  // namespace lwp
