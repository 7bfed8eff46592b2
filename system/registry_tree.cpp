#include "system/registry_tree.h"

#include "platform/platform.h"
#include "platform/registry.h"
#include "system/path_table.h"

namespace lwp {

namespace {

constexpr uint32_t kReadRights = win::KEY_WOW64_64KEY_ | win::KEY_QUERY_VALUE_;
constexpr uint32_t kWalkRights = win::KEY_WOW64_64KEY_ | win::KEY_ENUMERATE_SUB_KEYS_;
constexpr uint32_t kDeleteRight = 0x00010000;  // DELETE, the standard right
constexpr uint32_t kDeleteRights =
    win::KEY_WOW64_64KEY_ | win::KEY_ENUMERATE_SUB_KEYS_ | kDeleteRight;
// Deep enough for any store (root, Objects, object, Elements, element) and then some; a deeper
// tree is not one this program made, so it is not deleted.
constexpr int kMaxDeleteDepth = 16;

Opened<RegKey> Open(const std::u16string& path, uint32_t rights) {
  return Sys().registry().RegOpenKeyEx(path, win::REG_OPTION_BACKUP_RESTORE_, rights);
}

std::vector<std::u16string> Names(RegKey& key) {
  std::vector<std::u16string> names;
  for (uint32_t index = 0;; ++index) {
    RegKey::EnumResult next = key.EnumKey(index, kMaxPath);
    if (next.error == win::ERROR_MORE_DATA_)
      continue;  // no name this program makes or restores is that long
    if (next.error != win::ERROR_SUCCESS_)
      break;
    names.push_back(next.name);
  }
  return names;
}

bool DeleteTree(const std::u16string& path, int depth) {
  if (depth > kMaxDeleteDepth)
    return false;
  Opened<RegKey> key = Open(path, kDeleteRights);
  if (!key)
    return key.error == win::ERROR_FILE_NOT_FOUND_;
  for (const std::u16string& child : Names(*key.object))
    if (!DeleteTree(path + u"\\" + child, depth + 1))
      return false;
  return key.object->DeleteKey() == win::ERROR_SUCCESS_;
}

}  // namespace

ValueState HklmQueryValueState(const std::u16string& path, const std::u16string& name,
                               bool* readable) {
  ValueState state;
  if (readable)
    *readable = true;
  Opened<RegKey> key = Open(path, kReadRights);
  if (!key) {
    if (readable)
      *readable = key.error == win::ERROR_FILE_NOT_FOUND_;
    return state;
  }
  state.keyExists = true;
  RegKey::ValueQuery sized = key.object->QueryValue(name, std::nullopt);
  if (sized.error == win::ERROR_FILE_NOT_FOUND_)
    return state;
  RegKey::ValueQuery read =
      sized.error == win::ERROR_SUCCESS_ ? key.object->QueryValue(name, sized.size) : sized;
  if (read.error != win::ERROR_SUCCESS_ || read.data.size() != read.size) {
    if (readable)
      *readable = false;
    return state;
  }
  state.value = StoredValue{read.type, std::move(read.data)};
  return state;
}

bool HklmWriteStoredValue(const std::u16string& path, const std::u16string& name,
                          const StoredValue& value) {
  Opened<RegKey> key = Sys().registry().RegCreateKeyEx(
      path, win::REG_OPTION_BACKUP_RESTORE_,
      win::KEY_WOW64_64KEY_ | win::KEY_SET_VALUE_ | win::KEY_QUERY_VALUE_);
  if (!key)
    return false;
  return key.object->SetValue(name, value.type, value.data.data(),
                              static_cast<uint32_t>(value.data.size())) == win::ERROR_SUCCESS_;
}

std::vector<std::u16string> HklmSubKeyNames(const std::u16string& path) {
  Opened<RegKey> key = Open(path, kWalkRights);
  return key ? Names(*key.object) : std::vector<std::u16string>{};
}

std::optional<std::vector<std::u16string>> HklmAllSubKeyNames(const std::u16string& path) {
  Opened<RegKey> key = Open(path, kWalkRights);
  if (!key)
    return std::nullopt;
  std::vector<std::u16string> names;
  for (uint32_t index = 0;; ++index) {
    RegKey::EnumResult next = key.object->EnumKey(index, kMaxPath);
    if (next.error == win::ERROR_NO_MORE_ITEMS_)
      return names;
    if (next.error != win::ERROR_SUCCESS_)
      return std::nullopt;
    names.push_back(next.name);
  }
}

bool HklmDeleteKeyTree(const std::u16string& path) {
  return DeleteTree(path, 0);
}

WinError HklmSaveKeyToFile(const std::u16string& path, const std::u16string& file) {
  return Sys().registry().RegSaveKey(path, file);
}

}  // namespace lwp
