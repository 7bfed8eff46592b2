/*
 * Reads and writes registry values by key path, opening a key for each call and closing it on
 * return, so no handle or other state lasts between calls. Reads of variable length ask for the
 * size first and then for the data, and hand back a zero-padded copy that can be walked as a list
 * of strings. Writes go through one helper that creates a missing key before setting the value.
 * Failed reads give an empty optional, while writes, deletions and flushes pass on the error code.
 */
#include "system/registry.h"

#include <algorithm>
#include <cstring>

#include "platform/platform.h"
#include "platform/registry.h"

namespace lwp {

namespace {

using win::KEY_QUERY_VALUE_;
using win::KEY_SET_VALUE_;
using win::KEY_WOW64_64KEY_;
using win::REG_OPTION_BACKUP_RESTORE_;

constexpr uint32_t kReadRights = KEY_WOW64_64KEY_ | KEY_QUERY_VALUE_;
constexpr uint32_t kWriteValueRights = KEY_WOW64_64KEY_ | KEY_SET_VALUE_;
// Holds no right to set a value, so a handle from the creating call cannot serve for the write
// that follows.
constexpr uint32_t kCreateForValueRights = KEY_WOW64_64KEY_;
constexpr uint32_t kElementRights = KEY_SET_VALUE_;
constexpr uint32_t kDeleteRights = win::KEY_WRITE_ | KEY_WOW64_64KEY_;

Result<std::unique_ptr<RegKey>> Open(const std::u16string& path, uint32_t rights) {
  return Sys().registry().RegOpenKeyEx(path, REG_OPTION_BACKUP_RESTORE_, rights);
}

// Opens a key for writing one value; a missing key is created (with `createRights`), closed and
// opened again, so the write goes through a handle with exactly the writing rights.
Result<std::unique_ptr<RegKey>> OpenForWrite(const std::u16string& path, uint32_t openRights,
                                             uint32_t createRights) {
  Result<std::unique_ptr<RegKey>> key = Open(path, openRights);
  // Only a missing key leads to creation; any other failure, such as denied access, goes back to
  // the caller unchanged.
  if (key || key.error() != win::ERROR_FILE_NOT_FOUND_)
    return key;
  {
    Result<std::unique_ptr<RegKey>> created =
        Sys().registry().RegCreateKeyEx(path, REG_OPTION_BACKUP_RESTORE_, createRights);
    if (!created)
      return created;
  }
  return Open(path, openRights);
}

Result<> WriteValue(const std::u16string& path, const std::u16string& name, uint32_t type,
                    const uint8_t* data, uint32_t size, uint32_t openRights,
                    uint32_t createRights) {
  Result<std::unique_ptr<RegKey>> key = OpenForWrite(path, openRights, createRights);
  if (!key)
    return Fail(key.error());
  return (*key)->SetValue(name, type, data, size);
}

// A missing key, a missing value, a failed read and an empty value all give nullopt, so callers
// cannot tell them apart.
std::optional<RegValue> ReadValue(const std::u16string& path, const std::u16string& name) {
  Result<std::unique_ptr<RegKey>> key = Open(path, kReadRights);
  if (!key)
    return std::nullopt;
  Result<RegKey::ValueQuery> sized = (*key)->QueryValue(name, std::nullopt);
  if (!sized || sized->size == 0)
    return std::nullopt;
  // The slack lets a value that grew slightly since the size query still fit; one that outgrew it
  // reports more data and is dropped rather than returned cut short.
  Result<RegKey::ValueQuery> read = (*key)->QueryValue(name, sized->size + kRegReadSlack);
  if (!read || read->moreData || read->size == 0)
    return std::nullopt;
  // Never trust the reported size beyond the bytes actually handed over.
  uint32_t size = std::min<uint32_t>(read->size, static_cast<uint32_t>(read->data.size()));
  if (size == 0)
    return std::nullopt;
  return RegValue(read->data.data(), size);
}

}  // namespace

// The buffer is rounded up to whole units and zero-filled beyond the data, so an odd byte count
// fits and a string stored without its terminator still ends inside the buffer.
RegValue::RegValue(const uint8_t* data, uint32_t size)
    : units_((size_t(size) + kRegReadSlack + 1) / 2, u'\0'), size_(size) {
  if (size)
    std::memcpy(units_.data(), data, size);
}

// Gives the index of the empty string that closes the list, in units. For a, NUL, b, c, NUL, NUL
// the position goes 0, 2, 5 and the answer is 5. An unterminated last string ends in the slack,
// one past the limit after the step over its NUL, hence the final min.
size_t RegValue::ListEndUnits() const {
  size_t pos = 0, limit = dataUnits();
  while (pos < limit && units_[pos] != 0) {
    while (units_[pos] != 0) ++pos;  // the slack guarantees a NUL inside the buffer
    ++pos;
  }
  return std::min(pos, limit);
}

std::vector<std::u16string> RegValue::Strings() const {
  std::vector<std::u16string> out;
  size_t pos = 0, limit = dataUnits();
  while (pos < limit && units_[pos] != 0) {
    std::u16string s(units_.data() + pos);
    // The length must be taken before the string is moved from.
    pos += s.size() + 1;
    out.push_back(std::move(s));
  }
  return out;
}

// Any error but "not found" counts as existing, so a key that is there but cannot be opened is not
// reported as absent.
bool HklmKeyExists(const std::u16string& path) {
  Result<std::unique_ptr<RegKey>> key = Open(path, kReadRights);
  return key || key.error() != win::ERROR_FILE_NOT_FOUND_;
}

Result<> HklmCreateKey(const std::u16string& path) {
  Result<std::unique_ptr<RegKey>> key =
      Sys().registry().RegCreateKeyEx(path, REG_OPTION_BACKUP_RESTORE_, win::KEY_ALL_ACCESS_);
  return key ? Result<>() : Fail(key.error());
}

std::optional<RegValue> HklmReadValue(const std::u16string& path, const std::u16string& name) {
  return ReadValue(path, name);
}

std::optional<RegValue> HklmReadElement(const std::u16string& path) {
  return ReadValue(path, u"Element");
}

std::optional<RegValue> HklmReadValueSized(const std::u16string& path, const std::u16string& name) {
  return ReadValue(path, name);
}

std::optional<uint32_t> HklmReadDword(const std::u16string& path, const std::u16string& name) {
  Result<std::unique_ptr<RegKey>> key = Open(path, kReadRights);
  if (!key)
    return std::nullopt;
  // With room for four bytes only, a longer value reports more data and is refused. The type is
  // not checked, and the bytes 34 12 alone read as 0x1234.
  Result<RegKey::ValueQuery> read = (*key)->QueryValue(name, 4);
  if (!read || read->moreData)
    return std::nullopt;
  // Like Windows' own cell: a value shorter than four bytes fills only its start (an empty one
  // none of it, and an empty vector may have no buffer to copy from).
  uint8_t cell[4] = {};
  if (!read->data.empty())
    std::memcpy(cell, read->data.data(), std::min<size_t>(read->data.size(), 4));
  return uint32_t(cell[0]) | uint32_t(cell[1]) << 8 | uint32_t(cell[2]) << 16 |
         uint32_t(cell[3]) << 24;
}

Result<> HklmWriteString(const std::u16string& path, const std::u16string& name,
                         const std::u16string& text, uint32_t byteCount) {
  // The count is in bytes and may take in the terminator but nothing beyond it: for "abc" up to 8,
  // while 6 stores the text without its NUL.
  if (byteCount > (text.size() + 1) * 2)
    return Fail(win::ERROR_INVALID_PARAMETER_);
  return WriteValue(path, name, win::REG_SZ_, reinterpret_cast<const uint8_t*>(text.c_str()),
                    byteCount, kWriteValueRights, kCreateForValueRights);
}

Result<> HklmWriteElement(const std::u16string& path, uint32_t type, const uint8_t* data,
                          uint32_t byteCount) {
  // A null pointer is accepted only with a count of zero, which writes an empty value.
  if (!data && byteCount)
    return Fail(win::ERROR_INVALID_PARAMETER_);
  return WriteValue(path, u"Element", type, data, byteCount, kElementRights, kElementRights);
}

Result<> HklmWriteDword(const std::u16string& path, const std::u16string& name, uint32_t value) {
  // Lowest byte first whatever the machine's own order, matching how HklmReadDword puts the value
  // together: 0x12345678 is stored as 78 56 34 12.
  const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16),
                            uint8_t(value >> 24)};
  return WriteValue(path, name, win::REG_DWORD_, bytes, 4, kWriteValueRights,
                    kCreateForValueRights);
}

// A missing key is an error here, not a success, so callers that only want the value gone must
// allow for it.
Result<> HklmDeleteValue(const std::u16string& path, const std::u16string& name) {
  Result<std::unique_ptr<RegKey>> key = Open(path, kDeleteRights);
  if (!key)
    return Fail(key.error());
  return (*key)->DeleteValue(name);
}

Result<> HklmFlushKey(const std::u16string& path) {
  // Read rights are enough, since a flush changes no value.
  Result<std::unique_ptr<RegKey>> key = Open(path, kReadRights);
  if (!key)
    return Fail(key.error());
  return (*key)->Flush();
}

}  // namespace lwp
