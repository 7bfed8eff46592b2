// The tests' one reader of BCD store files: straight from the hive file with hivex, independent
// of the program and of the simulated machine's own hive code, and fast enough to read the store
// after each of the loops' hundreds of runs.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace lwp {

struct StoreValue {
  uint32_t type = 0;
  std::vector<uint8_t> data;
  std::u16string Text() const;                  // REG_SZ, up to its NUL
  std::vector<std::u16string> Strings() const;  // REG_MULTI_SZ
};

struct StoreObject {
  std::optional<uint32_t> type;                // Description\Type
  std::map<std::string, StoreValue> elements;  // lower-case element number -> "Element"
  // The values of the object's other keys, by key name as stored (e.g. "Brackwell"), and any
  // value of Description but its type.
  std::map<std::string, std::map<std::string, StoreValue>> otherKeys;
  // The installation record a loader holds, as text (every key and value below it, in order of
  // name): "Before" when marked whole, else "Before.new" when marked whole, else none.
  std::optional<std::string> record;
  const StoreValue* Element(const std::string& number) const;  // any case
};

struct StoreFile {
  std::string rootName;
  std::map<std::string, StoreObject> objects;                // by lower-case GUID text with braces
  const StoreObject* Object(const std::string& guid) const;  // any case
  const StoreObject* Object(const std::u16string& guid) const;  // any case
};

// Nothing when the file is not a hive or has no Objects key.
std::optional<StoreFile> ReadStoreFile(const std::string& hostFile);

// The first difference between two stores, object for object and value for value (types,
// elements, the other keys' values), named for a test's message; "" when there is none.
std::string StoreDifference(const StoreFile& before, const StoreFile& after);

// Every key and value of a hive file, one line each ("K\t<path>", or
// "V\t<path>\t<name>\t<type>\t<hex data>"), sorted: for comparing stores key for key. Empty when
// the file is not a hive.
std::vector<std::string> HiveLines(const std::string& hostFile);

}  // namespace lwp
