// Registry values exactly as stored (type and bytes, empty ones included), key trees listed and
// deleted, and a key saved as a hive file: what recording and undoing a change to the boot
// store needs beyond reading and writing single values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"

namespace lwp {

struct StoredValue {
  uint32_t type = 0;
  std::vector<uint8_t> data;
  bool operator==(const StoredValue&) const = default;
};

// What a key holds under one value name: the key may be missing, or present without the value.
struct ValueState {
  bool keyExists = false;
  std::optional<StoredValue> value;
  bool operator==(const ValueState&) const = default;
};

// The value with its type and every byte; `readable` is false when the key or value exists but
// could not be read (the answer then means nothing).
ValueState HklmQueryValueState(const std::u16string& path, const std::u16string& name,
                               bool* readable = nullptr);
// Writes the value exactly (the key is created when missing).
Result<> HklmWriteStoredValue(const std::u16string& path, const std::u16string& name,
                              const StoredValue& value);
// The names of a key's subkeys in enumeration order; empty when the key is missing.
std::vector<std::u16string> HklmSubKeyNames(const std::u16string& path);
// Every subkey name, or the error of the open or of the listing stopped early (any error but the
// end of the list; a name too long to read is ERROR_MORE_DATA): for callers that act on what is
// not in the list, where a short list would be taken for a fact.
Result<std::vector<std::u16string>> HklmAllSubKeyNames(const std::u16string& path);
// Deletes a key with everything below it. Success when the key is gone (or never was).
Result<> HklmDeleteKeyTree(const std::u16string& path);
// Saves the key (a loaded hive's root) into a new hive file; never overwrites a file.
Result<> HklmSaveKeyToFile(const std::u16string& path, const std::u16string& file);

}  // namespace lwp
