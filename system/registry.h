// Registry operations on keys under HKEY_LOCAL_MACHINE, each complete in one call: open, act,
// close. The BCD store in its registry form is read and written only through these.
//
// Every open and create passes REG_OPTION_BACKUP_RESTORE (the start-up step enables the backup
// and restore privileges), so the process reaches store keys whose access lists would refuse an
// ordinary open; reads ask for the 64-bit view so the 32-bit program sees the real registry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"

namespace lwp {

// Zero bytes that follow the data of every value read, so a string or a list of strings stored
// without its terminators is still terminated in memory.
inline constexpr uint32_t kRegReadSlack = 264;

// The data of one registry value: `size()` bytes of data followed by at least kRegReadSlack zero
// bytes. Held as UTF-16 units so that text can be read in place.
class RegValue {
 public:
  RegValue(const uint8_t* data, uint32_t size);

  uint32_t size() const { return size_; }
  const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(units_.data()); }
  // The data as NUL-terminated UTF-16 text (terminated by the slack if not by the value).
  const char16_t* text() const { return units_.data(); }
  // Units that hold data (an odd trailing byte counts as one).
  size_t dataUnits() const { return (size_t(size_) + 1) / 2; }

  // Strings of a REG_MULTI_SZ list in order, up to the first empty one or the end of the data.
  std::vector<std::u16string> Strings() const;
  // The unit index just past the last string of the list: where its terminator stands (or would).
  size_t ListEndUnits() const;

 private:
  std::vector<char16_t> units_;
  uint32_t size_ = 0;
};

// True unless opening the key answers ERROR_FILE_NOT_FOUND (a key that cannot be opened for any
// other reason counts as present; later reads then fail instead).
bool HklmKeyExists(const std::u16string& path);
// RegCreateKeyExW with KEY_ALL_ACCESS; success also when the key existed.
Result<> HklmCreateKey(const std::u16string& path);

// A value's data; none when the key or value is missing, unreadable or 0 bytes long. The value's
// type is not looked at.
std::optional<RegValue> HklmReadValue(const std::u16string& path, const std::u16string& name);
// The value "Element" of a BCD element key.
std::optional<RegValue> HklmReadElement(const std::u16string& path);
// As HklmReadValue; the answer carries its byte size.
std::optional<RegValue> HklmReadValueSized(const std::u16string& path, const std::u16string& name);
// A value read into a 4-byte cell, as RegQueryValueExW fills one: a shorter value leaves the rest
// zero, a longer one does not fit and reads as none.
std::optional<uint32_t> HklmReadDword(const std::u16string& path, const std::u16string& name);

// The writes answer the Windows error of the open, create or set that failed.
//
// REG_SZ of exactly `byteCount` bytes of `text` (callers count the NUL). The key is created when
// missing. Fails, writing nothing, when `byteCount` reaches past the text and its NUL.
Result<> HklmWriteString(const std::u16string& path, const std::u16string& name,
                         const std::u16string& text, uint32_t byteCount);
// The value "Element" of an element key, with the given type and bytes; the key is created when
// missing.
Result<> HklmWriteElement(const std::u16string& path, uint32_t type, const uint8_t* data,
                          uint32_t byteCount);
// REG_DWORD of 4 bytes; the key is created when missing.
Result<> HklmWriteDword(const std::u16string& path, const std::u16string& name, uint32_t value);
// RegDeleteValueW.
Result<> HklmDeleteValue(const std::u16string& path, const std::u16string& name);
// RegFlushKeyW on the key: the hive holding it is written to its file before this answers.
Result<> HklmFlushKey(const std::u16string& path);

}  // namespace lwp
