/*
 * Works on the boot store as a registry hive loaded under one fixed key of HKEY_LOCAL_MACHINE. The
 * path functions turn a GUID text and an element name into key paths, and the searches and writes
 * use those paths through the registry helpers, so a store has to be mounted before them. Whether
 * one is mounted is asked of the registry each time, not kept in a variable. MountedStore adds
 * ownership to this: it unmounts a store only when it mounted that store itself.
 */
#include "boot/bcd_store.h"

#include <cstring>
#include <vector>

#include "boot/boot_editor_path.h"
#include "disk/disk_inventory.h"
#include "disk/system_disk.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform/registry.h"
#include "platform/system_services.h"
#include "system/drive_letters.h"
#include "system/path_table.h"
#include "system/registry.h"
#include "system/run_log.h"
#include "system/system_environment.h"
#include "text/format.h"
#include "text/guid_text.h"
#include "text/wide.h"

namespace lwp {

namespace {

// Enough for a collision-free GUID unless the generator is broken.
constexpr int kNewGuidAttempts = 64;
// 1040 bytes are 520 UTF-16 units. A GUID text in braces with its terminator takes 39 units, or 78
// bytes, and the end of the list 2 bytes more: 13 such entries fit (1016 bytes), a 14th does not
// (1094 bytes).
constexpr size_t kDisplayOrderBufferBytes = 1040;

}  // namespace

std::u16string ObjectsPath() {
  return std::u16string(kBcdStoreRoot) + u"\\Objects";
}

std::u16string ObjectPath(const std::u16string& guidText) {
  return Format(u"BCD00000000\\Objects\\%s", {guidText});
}

std::u16string DescriptionPath(const std::u16string& guidText) {
  return ObjectPath(guidText) + u"\\Description";
}

std::u16string ElementsPath(const std::u16string& guidText) {
  return ObjectPath(guidText) + u"\\Elements";
}

std::u16string ElementPath(const std::u16string& guidText, const char16_t* element) {
  return ElementsPath(guidText) + u"\\" + element;
}

// True for a hive loaded under this name by anyone, so it does not tell which partition's store it
// is. Code that needs a certain partition's store asks MountedStore::owned() as well.
bool IsStoreMounted() {
  return HklmKeyExists(kBcdStoreRoot);
}

// Does not look for a store that is already loaded: the callers here ask IsStoreMounted first.
// Loading a hive needs the backup and restore privileges enabled in the process.
StepResult MountStoreFile(const SystemEnvironment& env, char16_t letter) {
  PathSlot slot = env.firmwareIsUefi ? PathSlot::EfiStorePath : PathSlot::BiosStorePath;
  const std::u16string path = PathOnDrive(slot, letter);
  if (!Sys().files().PathFileExists(path))
    return StepResult::WindowsError(Step::StoreMount, win::ERROR_FILE_NOT_FOUND_);
  return StepResult::From(Step::StoreMount, Sys().registry().RegLoadKey(kBcdStoreRoot, path));
}

StepResult MountSystemStore(const SystemEnvironment& env, const DiskInventory& inventory) {
  if (IsStoreMounted())
    return {};
  char16_t letter = SystemDiskBootLetter(inventory);
  if (!DriveLetterExists(letter))
    return StepResult::WindowsError(Step::StoreMount, win::ERROR_PATH_NOT_FOUND_);
  return MountStoreFile(env, letter);
}

// Windows refuses to unload a hive while a key in it is still open, so handles into the store must
// be closed before this runs.
StepResult UnmountStore() {
  return StepResult::From(Step::StoreUnmount, Sys().registry().RegUnLoadKey(kBcdStoreRoot));
}

StepResult FlushStore() {
  return StepResult::From(Step::StoreFlush, HklmFlushKey(kBcdStoreRoot));
}

StepResult EnsureStoreMounted(const SystemEnvironment& env, char16_t letter) {
  if (IsStoreMounted())
    return {};
  if (StepResult mounted = MountStoreFile(env, letter); !mounted)
    return mounted;
  return IsStoreMounted() ? StepResult() : StepResult::Failed(Step::StoreMount);
}

MountedStore::MountedStore(const SystemEnvironment& env, char16_t bootLetter) {
  if (IsStoreMounted())
    return;
  result_ = MountStoreFile(env, bootLetter);
  // After a failed mount this stays false, and the destructor then has nothing to unmount.
  owned_ = bool(result_);
}

MountedStore::~MountedStore() {
  if (!owned_)
    return;
  if (StepResult unmounted = UnmountStore(); !unmounted)
    LogStep(u"unmount of the boot store", false, unmounted.Text());
}

Guid NewObjectGuid() {
  // A failed CoCreateGuid and a GUID already in use each cost one attempt. Callers have to test
  // the result with IsZero before using it as an object name.
  for (int attempt = 0; attempt < kNewGuidAttempts; ++attempt) {
    Result<Guid> guid = Sys().system().CoCreateGuid();
    if (guid && !HklmKeyExists(ObjectPath(GuidText(*guid))))
      return *guid;
  }
  return Guid{};
}

// `test` can see the same object twice, once from the display order and once from the enumeration,
// so it must give the same answer when repeated. The display order may also hand it a GUID whose
// object key does not exist.
std::optional<std::u16string> FindBcdObject(const ObjectTest& test) {
  if (auto order = HklmReadElement(ElementPath(kBootManagerObject, element::kDisplayOrder))) {
    for (const std::u16string& guidText : order->Strings())
      if (test(guidText))
        return guidText;
  }

  // With the backup option the key is opened by the process's backup and restore privileges
  // instead of the key's access list.
  Result<std::unique_ptr<RegKey>> objects =
      Sys().registry().RegOpenKeyEx(ObjectsPath(), win::REG_OPTION_BACKUP_RESTORE_, win::KEY_READ_);
  if (!objects)
    return std::nullopt;
  // Keys are fetched by position while the handle stays open, so `test` must not add or delete
  // objects: that would shift the positions and could skip one.
  for (uint32_t index = 0;; ++index) {
    Result<std::optional<std::u16string>> next = (*objects)->EnumKey(index, kMaxPath);
    if (!next && next.error() == win::ERROR_MORE_DATA_)
      continue;  // a name no GUID text can have
    if (!next || !*next)
      break;  // the end of the list or a failure
    if (test(**next))
      return **next;
  }
  return std::nullopt;
}

StepResult SetBootSequence(const SystemEnvironment& env, const std::u16string& guidText) {
  if (guidText.empty())
    return StepResult::WindowsError(Step::EntryBootSequence, win::ERROR_INVALID_PARAMETER_);
  if (!IsStoreMounted())
    return StepResult::WindowsError(Step::EntryBootSequence, win::ERROR_FILE_NOT_FOUND_);
  // A REG_MULTI_SZ value ends each string with a zero and the list with another. One GUID text of
  // 38 characters becomes 40 units, written as 80 bytes.
  std::vector<char16_t> list(guidText.begin(), guidText.end());
  list.push_back(0);
  list.push_back(0);  // the list terminator
  Result<> written = HklmWriteElement(
      ElementPath(kBootManagerObject, element::kBootSequence), win::REG_MULTI_SZ_,
      reinterpret_cast<const uint8_t*>(list.data()), static_cast<uint32_t>(list.size() * 2));
  if (written)
    return {};
  // Only a real GUID goes onto the editor's command line: the text may come from the store.
  if (!ParseGuidText(guidText.c_str()))
    return StepResult::From(Step::EntryBootSequence, written);
  return SetBootSequenceWithBootEditor(env, guidText);
}

Result<> AppendToDisplayOrder(const RegValue& stored, const std::u16string& guidText,
                              size_t bufferBytes) {
  // The new string goes where the stored list ends (its terminator), then a new terminator.
  size_t endBytes = stored.ListEndUnits() * 2;
  // With one GUID stored, the list ends at byte 78; the new text and its zero take 78 bytes and
  // the list's end 2, so 158 bytes are written.
  size_t newBytes = endBytes + (guidText.size() + 1) * 2 + 2;
  if (newBytes > bufferBytes)
    return ResultOfCode(win::ERROR_INSUFFICIENT_BUFFER_);
  // The zero fill supplies the new list terminator: the two copies below stop 2 bytes short of
  // `newBytes`.
  std::vector<uint8_t> buffer(bufferBytes, 0);
  std::memcpy(buffer.data(), stored.bytes(), endBytes);
  std::memcpy(buffer.data() + endBytes, guidText.c_str(), (guidText.size() + 1) * 2);
  return HklmWriteElement(ElementPath(kBootManagerObject, element::kDisplayOrder),
                          win::REG_MULTI_SZ_, buffer.data(), static_cast<uint32_t>(newBytes));
}

Result<> EnsureInDisplayOrder(const std::u16string& guidText) {
  auto order = HklmReadElement(ElementPath(kBootManagerObject, element::kDisplayOrder));
  if (!order)
    return ResultOfCode(win::ERROR_FILE_NOT_FOUND_);
  for (const std::u16string& entry : order->Strings())
    if (EqualsIgnoreCase(entry, guidText))
      return {};
  return AppendToDisplayOrder(*order, guidText, kDisplayOrderBufferBytes);
}

Result<> WriteIntegerElement(const std::u16string& guidText, const char16_t* element,
                             uint64_t value) {
  uint8_t bytes[8];
  // Lowest byte first, whatever the value: 0x1234 is stored as 34 12 followed by six zero bytes.
  for (int i = 0; i < 8; ++i) bytes[i] = uint8_t(value >> (8 * i));
  return HklmWriteElement(ElementPath(guidText, element), win::REG_BINARY_, bytes, 8);
}

}  // namespace lwp
