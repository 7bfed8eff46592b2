// The BCD store in its registry form under HKEY_LOCAL_MACHINE\BCD00000000: mounting a store file
// when Windows has not, object identity, the order objects are searched in, and the boot
// manager's display order and one-time boot sequence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/result.h"
#include "platform/win_types.h"
#include "system/step_result.h"
#include "system/system_environment.h"

namespace lwp {

class DiskInventory;

inline constexpr char16_t kBcdStoreRoot[] = u"BCD00000000";
inline constexpr char16_t kBootManagerObject[] = u"{9dea862c-5cdd-4e70-acc1-f32b344d4795}";

// Object types.
inline constexpr uint32_t kWindowsBootLoaderType = 0x10200003;
inline constexpr uint32_t kDeviceOptionsType = 0x30000000;

// Element key names, spelt as the store's element numbers.
namespace element {
inline constexpr char16_t kApplicationDevice[] = u"11000001";
inline constexpr char16_t kApplicationPath[] = u"12000002";
inline constexpr char16_t kDescription[] = u"12000004";
inline constexpr char16_t kOsDevice[] = u"21000001";
inline constexpr char16_t kSystemRoot[] = u"22000002";
inline constexpr char16_t kDisplayOrder[] = u"24000001";
inline constexpr char16_t kBootSequence[] = u"24000002";
inline constexpr char16_t kToolsDisplayOrder[] = u"24000010";
inline constexpr char16_t kDefaultObject[] = u"23000003";
inline constexpr char16_t kTimeout[] = u"25000004";
inline constexpr char16_t kBootMenuPolicy[] = u"250000C2";
inline constexpr char16_t kDisplayBootMenu[] = u"26000020";
inline constexpr char16_t kDetectHal[] = u"26000010";
inline constexpr char16_t kWinPeMode[] = u"26000022";
inline constexpr char16_t kEmsEnabled[] = u"260000b0";
inline constexpr char16_t kSdiDevice[] = u"31000003";
inline constexpr char16_t kSdiPath[] = u"32000004";
}  // namespace element

// "BCD00000000\Objects", "BCD00000000\Objects\<guid>", its "Description" and "Elements" keys,
// and "BCD00000000\Objects\<guid>\Elements\<element>".
std::u16string ObjectsPath();
std::u16string ObjectPath(const std::u16string& guidText);
std::u16string DescriptionPath(const std::u16string& guidText);
std::u16string ElementsPath(const std::u16string& guidText);
std::u16string ElementPath(const std::u16string& guidText, const char16_t* element);

// --- mounting ---------------------------------------------------------------------------------
bool IsStoreMounted();
// Loads the store file of the boot partition `letter` (EFI or BIOS location by firmware mode).
StepResult MountStoreFile(const SystemEnvironment& env, char16_t letter);
// A store already mounted, or the store of the running Windows disk's boot partition.
StepResult MountSystemStore(const SystemEnvironment& env, const DiskInventory& inventory);
StepResult UnmountStore();
// Writes the mounted store's hive to its file (StoreFlush when that fails). Windows writes a
// loaded hive lazily, while file renames and deletes are written through: without this, a power
// cut shortly after a change can keep the boot files that went with it and lose the store's half.
StepResult FlushStore();
// The store Windows has mounted, or else the store file of boot partition `letter`, mounted to
// stay; StoreMount when no store is mounted afterwards.
StepResult EnsureStoreMounted(const SystemEnvironment& env, char16_t letter);

// A store file this code mounts for a while: mounted when made (unless a store is mounted
// already, which it leaves alone), unmounted when it goes. An unmount that fails is named in the
// run log; the store then stays loaded until Windows restarts, which reads nothing wrong.
class MountedStore {
 public:
  MountedStore(const SystemEnvironment& env, char16_t bootLetter);
  MountedStore(const MountedStore&) = delete;
  MountedStore& operator=(const MountedStore&) = delete;
  ~MountedStore();

  // A store is mounted, this one's or the one that was.
  explicit operator bool() const { return IsStoreMounted(); }
  // The mount's outcome (success when a store was mounted already).
  const StepResult& result() const { return result_; }
  // This object mounted the store it stands for: it is the partition's own.
  bool owned() const { return owned_; }

 private:
  StepResult result_;
  bool owned_ = false;
};

// --- objects ----------------------------------------------------------------------------------
// A fresh GUID that names no object of the store; all zero when none was found in a bounded
// number of tries.
Guid NewObjectGuid();

// The first object passing `test`: display order first, then the store's object keys in
// enumeration order.
using ObjectTest = std::function<bool(const std::u16string& guidText)>;
std::optional<std::u16string> FindBcdObject(const ObjectTest& test);

// --- boot manager lists -----------------------------------------------------------------------
// Makes `guidText` the whole one-time boot sequence; the boot editor is asked when the store
// write fails (SetBootSequenceWithBootEditor).
StepResult SetBootSequence(const SystemEnvironment& env, const std::u16string& guidText);
// Appends `guidText` to the display order unless it is there already (letter case ignored).
// Fails when no display order exists or the new list would not fit its 1040-byte buffer.
Result<> EnsureInDisplayOrder(const std::u16string& guidText);
// Writes the display order `stored` with `guidText` added at its end, building the new list in a
// buffer of `bufferBytes`; fails, with nothing written, when it does not fit.
class RegValue;
Result<> AppendToDisplayOrder(const RegValue& stored, const std::u16string& guidText,
                              size_t bufferBytes);
// Writes an 8-byte integer element.
Result<> WriteIntegerElement(const std::u16string& guidText, const char16_t* element,
                             uint64_t value);

}  // namespace lwp
