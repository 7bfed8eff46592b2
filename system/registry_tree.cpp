/*
 * Reads, writes, lists and deletes registry keys and values in their stored form, opening the key
 * by its path in each call and keeping no state between calls. Listing comes in two kinds: a
 * lenient one that passes over what it cannot read, used for deletion and the plain listing, and a
 * strict one that turns an enumeration error into a failure. Deletion recurses by path, children
 * first, with a depth limit.
 */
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

Result<std::unique_ptr<RegKey>> Open(const std::u16string& path, uint32_t rights) {
  return Sys().registry().RegOpenKeyEx(path, win::REG_OPTION_BACKUP_RESTORE_, rights);
}

// An error other than ERROR_MORE_DATA ends the loop just as the real end of the list does, so the
// answer may be short without saying so.
std::vector<std::u16string> Names(RegKey& key) {
  std::vector<std::u16string> names;
  for (uint32_t index = 0;; ++index) {
    Result<std::optional<std::u16string>> next = key.EnumKey(index, kMaxPath);
    if (!next && next.error() == win::ERROR_MORE_DATA_)
      continue;  // no name this program makes or restores is that long
    if (!next || !*next)
      break;
    names.push_back(std::move(**next));
  }
  return names;
}

// Children go before their parent, since Windows refuses to delete a key that still has subkeys.
// Names() gathers the whole list before the first deletion because removing a subkey shifts the
// indexes of those after it. The first failure ends the walk, and what was deleted before it stays
// deleted.
Result<> DeleteTree(const std::u16string& path, int depth) {
  // Windows has no code for "deeper than this program goes": the refusal is a general failure.
  if (depth > kMaxDeleteDepth)
    return Fail(kGenericFailure);
  Result<std::unique_ptr<RegKey>> key = Open(path, kDeleteRights);
  // A subkey that vanished after it was listed is no failure either.
  if (!key)
    return key.error() == win::ERROR_FILE_NOT_FOUND_ ? Result<>() : Fail(key.error());
  for (const std::u16string& child : Names(**key))
    if (Result<> deleted = DeleteTree(path + u"\\" + child, depth + 1); !deleted)
      return deleted;
  return (*key)->DeleteKey();
}

}  // namespace

ValueState HklmQueryValueState(const std::u16string& path, const std::u16string& name,
                               bool* readable) {
  ValueState state;
  if (readable)
    *readable = true;
  Result<std::unique_ptr<RegKey>> key = Open(path, kReadRights);
  if (!key) {
    if (readable)
      *readable = key.error() == win::ERROR_FILE_NOT_FOUND_;
    return state;
  }
  state.keyExists = true;
  Result<RegKey::ValueQuery> sized = (*key)->QueryValue(name, std::nullopt);
  if (!sized && sized.error() == win::ERROR_FILE_NOT_FOUND_)
    return state;
  // An error of the sizing call other than a missing value is carried into `read`, so the check
  // below reports it as unreadable.
  Result<RegKey::ValueQuery> read = sized ? (*key)->QueryValue(name, sized->size) : sized;
  // The value can change between the two queries. This path leaves keyExists true and the value
  // none, exactly as for an absent value, so only `readable` tells the two apart.
  if (!read || read->moreData || read->data.size() != read->size) {
    if (readable)
      *readable = false;
    return state;
  }
  state.value = StoredValue{read->type, std::move(read->data)};
  return state;
}

Result<> HklmWriteStoredValue(const std::u16string& path, const std::u16string& name,
                              const StoredValue& value) {
  Result<std::unique_ptr<RegKey>> key = Sys().registry().RegCreateKeyEx(
      path, win::REG_OPTION_BACKUP_RESTORE_,
      win::KEY_WOW64_64KEY_ | win::KEY_SET_VALUE_ | win::KEY_QUERY_VALUE_);
  if (!key)
    return Fail(key.error());
  return (*key)->SetValue(name, value.type, value.data.data(),
                          static_cast<uint32_t>(value.data.size()));
}

std::vector<std::u16string> HklmSubKeyNames(const std::u16string& path) {
  Result<std::unique_ptr<RegKey>> key = Open(path, kWalkRights);
  return key ? Names(**key) : std::vector<std::u16string>{};
}

Result<std::vector<std::u16string>> HklmAllSubKeyNames(const std::u16string& path) {
  Result<std::unique_ptr<RegKey>> key = Open(path, kWalkRights);
  if (!key)
    return Fail(key.error());
  std::vector<std::u16string> names;
  // Unlike Names(), this loop skips nothing: one name too long for kMaxPath fails the whole call.
  for (uint32_t index = 0;; ++index) {
    Result<std::optional<std::u16string>> next = (*key)->EnumKey(index, kMaxPath);
    if (!next)
      return Fail(next.error());
    if (!*next)
      return names;
    names.push_back(std::move(**next));
  }
}

Result<> HklmDeleteKeyTree(const std::u16string& path) {
  // The root is depth 0 and depth 16 still passes, so 17 levels can be deleted; a key at depth 17
  // fails the call.
  return DeleteTree(path, 0);
}

Result<> HklmSaveKeyToFile(const std::u16string& path, const std::u16string& file) {
  return Sys().registry().RegSaveKey(path, file);
}

}  // namespace lwp
