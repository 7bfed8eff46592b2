#include "boot/winpe_entry.h"

#include <cstring>

#include "boot/bcd_store.h"
#include "disk/disk_inventory.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "system/drive_letters.h"
#include "system/path_table.h"
#include "system/registry.h"
#include "system/registry_tree.h"
#include "system/run_log.h"
#include "text/format.h"
#include "text/guid_text.h"
#include "text/wide.h"

namespace lwp {

namespace {

constexpr size_t kAppendBufferBytes = 8192;

uint32_t TextBytes(const char16_t* text) {
  return static_cast<uint32_t>((WideLength(text) + 1) * 2);
}

Result<> WriteText(const std::u16string& guid, const char16_t* elementName, const char16_t* text) {
  return HklmWriteString(ElementPath(guid, elementName), u"Element", text, TextBytes(text));
}

Result<> WriteByte(const std::u16string& guid, const char16_t* elementName, uint8_t value) {
  return HklmWriteElement(ElementPath(guid, elementName), win::REG_BINARY_, &value, 1);
}

Result<> CreateKeys(std::initializer_list<std::u16string> paths) {
  for (const std::u16string& path : paths)
    if (Result<> created = HklmCreateKey(path); !created)
      return created;
  return {};
}

// Element 250000C2 = 0 (the legacy text menu) on every listed object that exists, then the new
// loader appended to the list.
// The menu only shows the entry; the one-time boot starts it without, so a failure here is
// logged and the entry goes on.
void ExtendDisplayOrder(const std::u16string& loader) {
  auto order = HklmReadElement(ElementPath(kBootManagerObject, element::kDisplayOrder));
  if (!order) {
    LogStep(u"boot menu: the new entry listed", false, u"the boot manager has no display order");
    return;
  }
  for (const std::u16string& listed : order->Strings()) {
    // An entry naming no object gets no key: the store keeps only objects Windows made.
    if (!HklmKeyExists(ObjectPath(listed)))
      continue;
    if (Result<> s = WriteIntegerElement(listed, element::kBootMenuPolicy, 0); !s)
      LogStep(u"boot menu policy of " + listed, false, Format(u"Windows error %u", {s.error()}));
  }
  Result<> appended = AppendToDisplayOrder(*order, loader, kAppendBufferBytes);
  LogStep(u"boot menu: the new entry listed", bool(appended),
          Format(u"Windows error %u", {appended.error()}));
}

bool TextEquals(const std::optional<RegValue>& value, const char16_t* expected) {
  return value && CompareIgnoreCase(value->text(), expected) == 0;
}

}  // namespace

std::optional<PartitionTarget> PartitionTargetOfLetter(const DiskInventory& inventory,
                                                       char16_t letter) {
  for (int32_t position = 0; position < inventory.diskCount; ++position) {
    const DiskRecord& disk = inventory.disks[position];
    uint32_t slots = DiskInventory::ScannedSlots(disk);
    for (uint32_t slot = 0; slot < slots; ++slot) {
      const PartitionRecord& partition = disk.partitions[slot];
      if (partition.letter != letter)
        continue;
      PartitionTarget target;
      target.tableFlag = LocatorFlagForStyle(partition.partitionStyle);
      target.partitionId = inventory.PartitionIdAt(position, static_cast<int32_t>(slot));
      target.diskId = inventory.DiskIdAt(position);
      target.diskNumber = disk.diskNumber;
      if (IsAllZero(target.partitionId) || IsAllZero(target.diskId))
        return std::nullopt;
      return target;
    }
  }
  return std::nullopt;
}

namespace {

// Each object is written step by step, a write running only when the one before it worked; `s`
// keeps the failing write's error.

// The device options object: the SDI file of the RAM disk.
StepResult WriteOptionsObject(const std::u16string& optionsKey, const PartitionTarget& target) {
  auto fail = [](Result<> status) { return StepResult::From(Step::EntryOptionsObject, status); };
  Result<> s;
  if (!(s = CreateKeys({ObjectPath(optionsKey), DescriptionPath(optionsKey)})) ||
      !(s = HklmWriteDword(DescriptionPath(optionsKey), u"Type", kDeviceOptionsType)) ||
      !(s = CreateKeys(
            {ElementsPath(optionsKey), ElementPath(optionsKey, element::kDescription)})) ||
      !(s = WriteText(optionsKey, element::kDescription, kWinPeDescription)) ||
      !(s = CreateKeys({ElementPath(optionsKey, element::kSdiDevice),
                        ElementPath(optionsKey, element::kSdiPath)})))
    return fail(s);
  // The boot manager finds the RAM disk's SDI file only through this element: options without
  // it cannot start the entry, so its write must succeed like the others.
  SdiDeviceElement sdi = MakeSdiDeviceElement(target);
  if (!(s = HklmWriteElement(ElementPath(optionsKey, element::kSdiDevice), win::REG_BINARY_,
                             BytesOf(sdi), sizeof sdi)) ||
      !(s = WriteText(optionsKey, element::kSdiPath, kWinPeSdiPath)))
    return fail(s);
  return {};
}

// The Windows boot loader in WinPE mode on a RAM disk made from the image.
StepResult WriteLoaderObject(const std::u16string& loaderKey, const Guid& optionsGuid,
                             const PartitionTarget& target) {
  auto fail = [](Result<> status) { return StepResult::From(Step::EntryLoaderObject, status); };
  Result<> s;
  if (!(s = HklmCreateKey(DescriptionPath(loaderKey))) ||
      !(s = HklmWriteDword(DescriptionPath(loaderKey), u"Type", kWindowsBootLoaderType)) ||
      !(s = CreateKeys({ElementsPath(loaderKey),
                        ElementPath(loaderKey, element::kApplicationDevice),
                        ElementPath(loaderKey, element::kDescription),
                        ElementPath(loaderKey, element::kOsDevice)})))
    return fail(s);
  if (!(s = HklmCreateKey(ElementPath(loaderKey, element::kSystemRoot))))
    return fail(s);
  if (!(s = CreateKeys({ElementPath(loaderKey, element::kDetectHal),
                        ElementPath(loaderKey, element::kWinPeMode)})))
    return fail(s);

  const RamdiskDeviceElement ramdisk = MakeRamdiskDeviceElement(optionsGuid, target);
  const uint8_t* ramdiskBytes = BytesOf(ramdisk);
  if (!(s = HklmWriteElement(ElementPath(loaderKey, element::kApplicationDevice), win::REG_BINARY_,
                             ramdiskBytes, sizeof ramdisk)) ||
      !(s = WriteText(loaderKey, element::kDescription, kWinPeDescription)) ||
      !(s = HklmWriteElement(ElementPath(loaderKey, element::kOsDevice), win::REG_BINARY_,
                             ramdiskBytes, sizeof ramdisk)) ||
      !(s = WriteText(loaderKey, element::kSystemRoot, kWinPeSystemRoot)) ||
      !(s = WriteByte(loaderKey, element::kDetectHal, 1)) ||
      !(s = WriteByte(loaderKey, element::kWinPeMode, 1)) ||
      !(s = WriteByte(loaderKey, element::kEmsEnabled, 0)))
    return fail(s);
  return {};
}

}  // namespace

StepResult WriteWinPeEntryObjects(const SystemEnvironment& env, const DiskInventory& inventory,
                                  char16_t storeLetter, char16_t ramdiskLetter,
                                  std::u16string& loaderKey, const EntryRecordWriter& writeRecord) {
  if (!DriveLetterExists(storeLetter) || !DriveLetterExists(ramdiskLetter))
    return StepResult::WindowsError(Step::EntryDrives, win::ERROR_PATH_NOT_FOUND_);
  if (StepResult mounted = EnsureStoreMounted(env, storeLetter); !mounted)
    return mounted;
  // Both device elements name the RAM disk's partition by the identifiers the boot manager
  // matches; without them the entry could never boot, so nothing is written.
  std::optional<PartitionTarget> target = PartitionTargetOfLetter(inventory, ramdiskLetter);
  if (!target)
    return StepResult::Failed(Step::EntryPartition);

  Guid optionsGuid = NewObjectGuid();
  Guid loaderGuid = NewObjectGuid();
  loaderKey = GuidText(loaderGuid);
  if (optionsGuid.IsZero() || loaderGuid.IsZero() || GuidText(optionsGuid) == loaderKey)
    return StepResult::Failed(Step::EntryObjectIds);
  if (writeRecord)
    if (StepResult recorded = writeRecord(loaderKey, GuidText(optionsGuid)); !recorded)
      return recorded;
  if (StepResult written = WriteOptionsObject(GuidText(optionsGuid), *target); !written)
    return written;
  if (StepResult written = WriteLoaderObject(loaderKey, optionsGuid, *target); !written)
    return written;

  // The boot manager: menu policy and display order, a short timeout.
  ExtendDisplayOrder(loaderKey);
  if (Result<> s = WriteIntegerElement(kBootManagerObject, element::kTimeout, 3); !s)
    return StepResult::From(Step::EntryTimeout, s);
  return {};
}

namespace {

// The reads of one recognition. A missing key or value is an answer; one that could not be read
// is not, and is noted: a failed read must not make a whole entry look broken to a caller that
// deletes broken ones.
class EntryReads {
 public:
  std::optional<RegValue> Value(const std::u16string& path, const char16_t* name) {
    bool readable = true;
    const ValueState state = HklmQueryValueState(path, name, &readable);
    unreadable_ |= !readable;
    if (!state.value || state.value->data.empty())
      return std::nullopt;
    return RegValue(state.value->data.data(), static_cast<uint32_t>(state.value->data.size()));
  }
  std::optional<RegValue> Element(const std::u16string& guid, const char16_t* elementName) {
    return Value(ElementPath(guid, elementName), u"Element");
  }
  // The object's type; 0 unless a 4-byte value.
  uint32_t Type(const std::u16string& guid) {
    const std::optional<RegValue> type = Value(DescriptionPath(guid), u"Type");
    if (!type || type->size() != 4)
      return 0;
    const uint8_t* b = type->bytes();
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  }
  bool unreadable() const { return unreadable_; }

 private:
  bool unreadable_ = false;
};

// The RAM disk options object the loader's device names, whole: device options naming our SDI
// file on the very partition the image lies on. The boot manager reads the RAM disk's SDI file
// only through it, so a loader whose options were deleted (a removal cut short), changed or
// point elsewhere cannot start, however whole the loader itself looks.
bool IsWholeRamdiskOptions(EntryReads& reads, const RamdiskDeviceElement& device) {
  const Guid options = Guid::FromBytes(device.optionsObject);
  if (options.IsZero())
    return false;
  const std::u16string o = GuidText(options);
  if (reads.Type(o) != kDeviceOptionsType)
    return false;
  if (!TextEquals(reads.Element(o, element::kSdiPath), kWinPeSdiPath))
    return false;
  const std::optional<RegValue> sdi = reads.Element(o, element::kSdiDevice);
  if (!sdi || sdi->size() != sizeof(SdiDeviceElement))
    return false;
  const SdiDeviceElement sdiDevice = *ReadPacked<SdiDeviceElement>(sdi->bytes(), sdi->size());
  return std::memcmp(&sdiDevice.partition, &device.partition, sizeof(PartitionLocator)) == 0;
}

// The loader's RAM disk device when the loader and its options object are whole in the store;
// none otherwise.
std::optional<RamdiskDeviceElement> WholeLoaderDevice(EntryReads& reads, const std::u16string& s) {
  if (!IsStoreMounted())
    return std::nullopt;
  if (reads.Type(s) != kWindowsBootLoaderType)
    return std::nullopt;
  if (!TextEquals(reads.Element(s, element::kDescription), kWinPeDescription))
    return std::nullopt;

  const std::optional<RegValue> stored = reads.Element(s, element::kApplicationDevice);
  if (!stored || stored->size() != sizeof(RamdiskDeviceElement))
    return std::nullopt;
  const RamdiskDeviceElement device =
      *ReadPacked<RamdiskDeviceElement>(stored->bytes(), stored->size());
  if (!NamesWinPeImage(device))
    return std::nullopt;
  // The system inside the RAM disk is started from the OS device: one that differs in any byte
  // names another disk, image or options object than the one the boot manager loaded.
  const std::optional<RegValue> osDevice = reads.Element(s, element::kOsDevice);
  if (!osDevice || osDevice->size() != stored->size() ||
      std::memcmp(osDevice->bytes(), stored->bytes(), stored->size()) != 0)
    return std::nullopt;
  if (!TextEquals(reads.Element(s, element::kSystemRoot), kWinPeSystemRoot))
    return std::nullopt;
  // An entry an install left half written (the program was ended, the power went) must not be
  // taken for one that boots: without WinPE mode the RAM disk's system does not start.
  const std::optional<RegValue> winPeMode = reads.Element(s, element::kWinPeMode);
  if (!winPeMode || winPeMode->size() != 1 || winPeMode->bytes()[0] != 1)
    return std::nullopt;
  if (!IsWholeRamdiskOptions(reads, device))
    return std::nullopt;
  return device;
}

}  // namespace

bool IsWholeWinPeLoader(const std::u16string& guidText, bool* unreadable) {
  EntryReads reads;
  const bool whole = WholeLoaderDevice(reads, guidText).has_value();
  if (unreadable)
    *unreadable = !whole && reads.unreadable();
  return whole;
}

bool IsWinPeEntry(const DiskInventory& inventory, const std::u16string& s) {
  EntryReads reads;
  const std::optional<RamdiskDeviceElement> device = WholeLoaderDevice(reads, s);
  if (!device)
    return false;

  const Identifier16 diskId = device->partition.diskId;
  const Identifier16 partitionId = device->partition.partitionId;
  if (IsAllZero(diskId))
    return false;
  int32_t diskNumber = inventory.DiskNumberOfDiskId(diskId);
  if (diskNumber < 0)
    return false;
  uint32_t style = inventory.PartitionStyleOfDisk(diskNumber);
  const uint32_t flag = device->partition.tableFlag;
  if (style == win::PARTITION_STYLE_GPT_ && flag != kLocatorFlagGpt)
    return false;
  if (style == win::PARTITION_STYLE_MBR_ && flag != kLocatorFlagMbr)
    return false;

  if (IsAllZero(partitionId))
    return false;
  int32_t partitionNumber = inventory.PartitionNumberOfPartitionId(diskNumber, partitionId);
  if (partitionNumber < 0)
    return false;
  char16_t letter =
      inventory.LetterOfPartitionNumber(diskNumber, static_cast<uint32_t>(partitionNumber));
  if (!DriveLetterExists(letter))
    return false;

  char16_t image[kMaxPath];
  FormatToBuffer(image, u"%c:%s", {letter, kWinPeImagePath});
  return Sys().files().PathFileExists(image);
}

std::optional<std::u16string> FindWinPeEntry(const DiskInventory& inventory) {
  if (!IsStoreMounted())
    return std::nullopt;
  auto found = FindBcdObject(
      [&inventory](const std::u16string& guid) { return IsWinPeEntry(inventory, guid); });
  if (!found)
    return std::nullopt;
  return DuplicateWide(found->c_str());
}

}  // namespace lwp
