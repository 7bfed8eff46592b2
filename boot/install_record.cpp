/*
 * Reads the boot store's elements into memory before an install, writes them as plain registry
 * keys under the loader's own key, and later reads them back and applies them one by one. The
 * state taken by CaptureStoreBefore goes through WriteInstallRecord into the loader; an undo gets
 * it from ReadRecordedBefore or FindRecordedBefore and hands it to RestoreElement, then to
 * RemoveEmptyCreatedKeys. The functions share no state in memory: they meet only in the registry,
 * so the store must be mounted before the first call. Small values for BootNext and the BitLocker
 * drive live in the same record key and have their own readers and writers.
 */
#include "boot/install_record.h"

#include <cstring>

#include "boot/bcd_store.h"
#include "boot/boot_scan.h"
#include "boot/our_objects.h"
#include "boot/winpe_entry.h"
#include "disk/disk_inventory.h"
#include "system/registry.h"
#include "system/security_facts.h"
#include "text/format.h"
#include "text/guid_text.h"

namespace lwp {

namespace {

// These numbers are what the record holds on disk, so they must not be renumbered. The reader also
// relies on their order: a number above Value marks the element as damaged.
enum class RecordedState : uint32_t { NoKey = 0, KeyWithoutValue = 1, Value = 2 };

// What the installs touch on the boot manager (the entry writer, the boot editor path and the
// reuse of an entry together).
constexpr const char16_t* kBootManagerElements[] = {element::kDisplayOrder, element::kBootSequence,
                                                    element::kDefaultObject, element::kTimeout,
                                                    element::kDisplayBootMenu};

std::u16string RecordPath(const std::u16string& loader) {
  return ObjectPath(loader) + u"\\" + kInstallRecordKey;
}

// With the default key this names the settled record; with kRecordNewBeforeKey, the one a rewrite
// builds beside it.
std::u16string BeforePath(const std::u16string& loader, const char16_t* key = kRecordBeforeKey) {
  return RecordPath(loader) + u"\\" + key;
}

// Guards the reader against stray subkeys: a name that fails here is listed as damaged and never
// becomes part of an element path to restore.
bool IsElementName(const std::u16string& name) {
  if (name.size() != 8)
    return false;
  for (char16_t c : name)
    if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
      return false;
  return true;
}

// Adds one element's present state to `into`. An absent key or value is a valid state and is kept;
// false means only that the query failed, and then nothing was added.
bool Capture(StoreBefore& into, const std::u16string& object, const char16_t* element) {
  for (const ElementBefore& b : into.elements)
    if (b.object == object && b.element == element)
      return true;
  // Starts as false, so the element is kept only when the query itself reports that it could read.
  bool readable = false;
  ElementBefore before{object, element,
                       HklmQueryValueState(ElementPath(object, element), u"Element", &readable)};
  if (!readable)
    return false;
  into.elements.push_back(std::move(before));
  // The object is noted once, with its first element: the five boot manager elements give five
  // ElementBefore and a single ObjectBefore.
  for (const ObjectBefore& o : into.objects)
    if (o.object == object)
      return true;
  into.objects.push_back(
      ObjectBefore{object, HklmKeyExists(ObjectPath(object)), HklmKeyExists(ElementsPath(object))});
  return true;
}

// The Elements key lies inside the object's key, so its presence alone gives 2. ReadRecordedBefore
// turns 2 back into both flags, 1 into objectKey alone and 0 into neither.
uint32_t ObjectStateOf(const ObjectBefore& o) {
  return o.elementsKey ? 2 : o.objectKey ? 1 : 0;
}

}  // namespace

// All or nothing: one element that cannot be read gives no state at all, since an undo from a
// partial one would leave changes behind unnoticed.
std::optional<StoreBefore> CaptureStoreBefore() {
  StoreBefore before;
  for (const char16_t* element : kBootManagerElements)
    if (!Capture(before, kBootManagerObject, element))
      return std::nullopt;
  // The entry writer turns every listed object's menu to the legacy one.
  if (auto order = HklmReadElement(ElementPath(kBootManagerObject, element::kDisplayOrder))) {
    for (const std::u16string& listed : order->Strings()) {
      // A listed GUID without an object has no menu policy to put back. One listed twice is no
      // problem either, as Capture keeps the first and answers true.
      if (!ParseGuidText(listed.c_str()) || !HklmKeyExists(ObjectPath(listed)))
        continue;
      if (!Capture(before, listed, element::kBootMenuPolicy))
        return std::nullopt;
    }
  }
  return before;
}

// Three outcomes must be told apart by the caller: no whole record (`present` false), single
// entries that make no sense (`damaged`), and reads that failed (`unreadable`). The flags can be
// set together, so `present` alone does not make the record fit to act on.
RecordedBefore ReadRecordedBefore(const std::u16string& loader) {
  RecordedBefore record;
  // Every read tells a missing key or value from a failed read: a record read in part would be
  // taken for the whole of it.
  auto dword = [&](const std::u16string& path, const char16_t* name) -> std::optional<uint32_t> {
    bool readable = true;
    ValueState state = HklmQueryValueState(path, name, &readable);
    record.unreadable |= !readable;
    // A wrong type or size is a bad record, not a failed read: it gives no number, and the caller
    // then treats the entry as damaged or the mark as missing.
    if (!state.value || state.value->type != win::REG_DWORD_ || state.value->data.size() != 4)
      return std::nullopt;
    const std::vector<uint8_t>& b = state.value->data;
    // The bytes are stored lowest first: 02 00 00 00 gives 2.
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  };
  auto subKeys = [&](const std::u16string& path) {
    Result<std::vector<std::u16string>> names = HklmAllSubKeyNames(path);
    // A key that does not exist just has no subkeys; only a listing that fails on an existing key
    // counts as unreadable.
    record.unreadable |= !names && HklmKeyExists(path);
    return names.value_or(std::vector<std::u16string>{});
  };
  std::u16string root = BeforePath(loader);
  // Falls back to the copy beside it when the mark is missing or is not 1. If reading the first
  // mark failed, `unreadable` stays set even when the second record proves whole.
  if (dword(root, kRecordWholeValue) != 1u) {
    root = BeforePath(loader, kRecordNewBeforeKey);
    if (dword(root, kRecordWholeValue) != 1u)
      return record;
  }
  record.present = true;
  for (const std::u16string& object : subKeys(root)) {
    const std::u16string objectPath = root + u"\\" + object;
    std::optional<uint32_t> objectState = dword(objectPath, kRecordStateValue);
    // A damaged object is named once and its elements are not looked at. The state has to be
    // checked here because the next step turns it into two flags.
    if (!ParseGuidText(object.c_str()) || !objectState || *objectState > 2) {
      record.damaged.push_back(object);
      continue;
    }
    record.elements.objects.push_back(ObjectBefore{object, *objectState >= 1, *objectState == 2});
    for (const std::u16string& element : subKeys(objectPath)) {
      const std::u16string path = objectPath + u"\\" + element;
      std::optional<uint32_t> state = dword(path, kRecordStateValue);
      ElementBefore before{object, element, {}};
      // The name and the state are judged together, so that an element with either one bad ends up
      // in `damaged` and not among those to restore.
      bool intact = IsElementName(element) && state && *state <= uint32_t(RecordedState::Value);
      if (intact && *state != uint32_t(RecordedState::NoKey))
        before.state.keyExists = true;
      if (intact && *state == uint32_t(RecordedState::Value)) {
        bool readable = true;
        ValueState old = HklmQueryValueState(path, u"Element", &readable);
        record.unreadable |= !readable;
        // State 2 promises an old value; without one the element is damaged, since restoring it
        // would wrongly remove the value the store had.
        intact = old.value.has_value();
        before.state.value = old.value;
      }
      if (intact)
        record.elements.elements.push_back(std::move(before));
      else
        record.damaged.push_back(object + u"\\" + element);
    }
  }
  return record;
}

// Skips a record that is damaged or unreadable and goes on to the next holder. `unreadable` is
// written only when nothing is found; on success the caller's variable keeps what it had.
std::optional<StoreBefore> FindRecordedBefore(bool* unreadable) {
  const OurObjects ours = FindOurObjects();
  bool failed = !ours.whole;
  std::vector<std::u16string> holders = ours.loaders;
  holders.insert(holders.end(), ours.remnants.begin(), ours.remnants.end());
  for (const std::u16string& loader : holders) {
    RecordedBefore record = ReadRecordedBefore(loader);
    failed |= record.unreadable;
    if (record.present && record.damaged.empty() && !record.unreadable)
      return record.elements;
  }
  if (unreadable)
    *unreadable = failed;
  return std::nullopt;
}

namespace {

// The record at `root` taken away, its mark first: a deletion cut short must not leave a part
// that still reads as whole.
bool DropBefore(const std::u16string& root) {
  // Not found: the key or the mark is not there (a part already, or nothing at all).
  const Result<> unmarked = HklmDeleteValue(root, kRecordWholeValue);
  // Any other error stops here with the keys still in place: deleting the tree under a standing
  // mark could leave a part that reads as whole.
  if (!unmarked && unmarked.error() != win::ERROR_FILE_NOT_FOUND_)
    return false;
  return bool(HklmDeleteKeyTree(root));
}

// Whether the record at `root` is marked whole, or cannot be told: it is then treated as the one
// whole record there may be.
bool MayBeWhole(const std::u16string& root) {
  bool readable = true;
  ValueState mark = HklmQueryValueState(root, kRecordWholeValue, &readable);
  // Type and bytes must both match: 1 as a REG_DWORD is 01 00 00 00.
  return !readable || mark.value == StoredValue{win::REG_DWORD_, {1, 0, 0, 0}};
}

// One whole record at `root`, its "Whole" mark last; anything there before goes first.
bool WriteBefore(const std::u16string& root, const StoreBefore& before) {
  // Once a step fails, `ok` holds back every later write, the final mark included, so a failed
  // call leaves a part that readers pass over.
  bool ok = DropBefore(root);
  ok = ok && HklmCreateKey(root);
  for (const ObjectBefore& o : before.objects)
    ok = ok && HklmWriteDword(root + u"\\" + o.object, kRecordStateValue, ObjectStateOf(o));
  for (const ElementBefore& b : before.elements) {
    const std::u16string path = root + u"\\" + b.object + u"\\" + b.element;
    // A value implies its key, so it is tested first. A timeout that was set gives State 2 and a
    // copy in "Element"; one whose key was absent gives State 0 and no copy.
    RecordedState state = b.state.value       ? RecordedState::Value
                          : b.state.keyExists ? RecordedState::KeyWithoutValue
                                              : RecordedState::NoKey;
    ok = ok && HklmWriteDword(path, kRecordStateValue, static_cast<uint32_t>(state));
    if (b.state.value)
      ok = ok && HklmWriteStoredValue(path, u"Element", *b.state.value);
  }
  return ok && HklmWriteDword(root, kRecordWholeValue, 1);
}

}  // namespace

// Failures in the partition and options values are collected in `ok` and do not stop the writing,
// so the state for an undo still gets recorded although the answer is false.
bool WriteInstallRecord(const DiskInventory& inventory, const std::u16string& loader,
                        const StoreBefore& before, char16_t packageLetter,
                        const std::u16string& options) {
  bool ok = true;
  if (std::optional<PartitionTarget> target = PartitionTargetOfLetter(inventory, packageLetter)) {
    const std::u16string partition = GuidText(Guid::FromBytes(target->partitionId.data()));
    ok &= bool(HklmWriteDword(RecordPath(loader), kInstallRecordDiskNumber,
                              static_cast<uint32_t>(target->diskNumber)));
    ok &= bool(HklmWriteString(RecordPath(loader), kInstallRecordPartition, partition,
                               static_cast<uint32_t>((partition.size() + 1) * 2)));
  } else {
    ok = false;
  }
  // Without an options GUID the value is not touched, so one written earlier stays.
  if (!options.empty())
    ok &= bool(HklmWriteString(RecordPath(loader), kInstallRecordOptions, options,
                               static_cast<uint32_t>((options.size() + 1) * 2)));
  // Facts only: a write that fails leaves the record as good as it was without them.
  const SecureBootFacts facts = ReadSecureBootFacts();
  if (facts.enabled)
    (void)HklmWriteDword(RecordPath(loader), kInstallRecordSecureBoot, *facts.enabled ? 1 : 0);
  if (!facts.caUpdate.empty())
    (void)HklmWriteString(RecordPath(loader), kInstallRecordCaUpdate, facts.caUpdate,
                          static_cast<uint32_t>((facts.caUpdate.size() + 1) * 2));
  // A record written again (an entry reused) starts from nothing, never mixing two installs,
  // and the one it replaces stays whole until the new one is.
  const std::u16string current = BeforePath(loader);
  const std::u16string fresh = BeforePath(loader, kRecordNewBeforeKey);
  // With a whole "Before", the new state first becomes whole as "Before.new"; only then is
  // "Before" dropped and rewritten. A stop during that rewrite leaves "Before.new" for the reader.
  // A mark that cannot be read counts as whole, so the careful path is taken.
  if (MayBeWhole(current)) {
    if (!WriteBefore(fresh, before))
      return false;
    ok &= WriteBefore(current, before);
    // "Before.new" goes only when everything before succeeded; after a failure it stays as the
    // spare.
    return ok && DropBefore(fresh);
  }
  // "Before" is missing or a part: a whole "Before.new" (left by a rewrite cut short) stays
  // until "Before" is whole again.
  return WriteBefore(current, before) && ok && DropBefore(fresh);
}

// Each step runs only if the one before it succeeded. The last one removes the whole record key,
// with the BootNext and BitLocker values in it, so a caller that needs those must read them first.
bool DeleteInstallRecord(const std::u16string& loader) {
  return DropBefore(BeforePath(loader)) && DropBefore(BeforePath(loader, kRecordNewBeforeKey)) &&
         HklmDeleteKeyTree(RecordPath(loader));
}

// The recorded state picks one of three actions: no key deletes the element's key, a value is
// written with its old type and bytes, and a key without a value keeps the key but loses the
// value. `object` decides where it is written, not `before.object`.
bool RestoreElement(const std::u16string& object, const ElementBefore& before) {
  const std::u16string path = ElementPath(object, before.element.c_str());
  if (!before.state.keyExists)
    return bool(HklmDeleteKeyTree(path));
  if (before.state.value)
    return bool(HklmWriteStoredValue(path, u"Element", *before.state.value));
  ValueState now = HklmQueryValueState(path, u"Element");
  if (!now.keyExists)
    return bool(HklmCreateKey(path));
  // A value that is already absent counts as success, so restoring twice does no harm.
  return !now.value || bool(HklmDeleteValue(path, u"Element"));
}

// Run this after the elements are restored: a key still holding a subkey is left alone, and that
// is not counted as a failure. Keys that were there before the install are never touched.
std::vector<std::u16string> RemoveEmptyCreatedKeys(const StoreBefore& before) {
  std::vector<std::u16string> stayed;
  for (const ObjectBefore& o : before.objects) {
    bool ok = true;
    // Only a key that is shown to be empty: a listing that failed is no proof.
    auto empty = [&](const std::u16string& path) {
      Result<std::vector<std::u16string>> names = HklmAllSubKeyNames(path);
      ok &= bool(names);
      return names && names->empty();
    };
    // The Elements key goes first, because the object's key has no subkeys left only once it is
    // gone.
    if (!o.elementsKey && HklmKeyExists(ElementsPath(o.object)) && empty(ElementsPath(o.object)))
      ok &= bool(HklmDeleteKeyTree(ElementsPath(o.object)));
    if (!o.objectKey && HklmKeyExists(ObjectPath(o.object)) && empty(ObjectPath(o.object)))
      ok &= bool(HklmDeleteKeyTree(ObjectPath(o.object)));
    if (!ok)
      stayed.push_back(o.object);
  }
  return stayed;
}

bool WriteRecordedBootNext(const std::u16string& loader, uint16_t option) {
  return bool(HklmWriteDword(RecordPath(loader), kInstallRecordBootNext, option));
}

std::optional<uint16_t> ReadRecordedBootNext(const std::u16string& loader) {
  ValueState state = HklmQueryValueState(RecordPath(loader), kInstallRecordBootNext);
  if (!state.value || state.value->type != win::REG_DWORD_ || state.value->data.size() != 4)
    return std::nullopt;
  const std::vector<uint8_t>& b = state.value->data;
  // An option number has 16 bits. A larger stored value such as 0x00010001 would otherwise be cut
  // to 1 and name a different option.
  if (b[2] || b[3])
    return std::nullopt;
  // Bytes 01 20 00 00 give 0x2001.
  return uint16_t(b[0] | b[1] << 8);
}

bool WriteRecordedSuspension(const std::u16string& loader, char16_t drive) {
  const std::u16string text = Format(u"%c:", {drive});
  // The size is in bytes and includes the ending null: "C:" is 2 units, so (2 + 1) * 2 = 6.
  return bool(HklmWriteString(RecordPath(loader), kInstallRecordBitLocker, text,
                              uint32_t(text.size() + 1) * 2));
}

std::optional<char16_t> ReadRecordedSuspension(const std::u16string& loader) {
  std::optional<RegValue> value = HklmReadValue(RecordPath(loader), kInstallRecordBitLocker);
  if (!value)
    return std::nullopt;
  const std::u16string text = value->text();
  // Anything but one character and a colon becomes 0, which the letter check below refuses; "C:\"
  // is refused too.
  const char16_t letter = text.size() == 2 && text[1] == u':' ? text[0] : 0;
  if (!((letter >= u'A' && letter <= u'Z') || (letter >= u'a' && letter <= u'z')))
    return std::nullopt;
  return letter;
}

bool DeleteRecordedSuspension(const std::u16string& loader) {
  // A missing value is not forgiven here as it is in DropBefore, so false can also mean there was
  // nothing to delete.
  return bool(HklmDeleteValue(RecordPath(loader), kInstallRecordBitLocker));
}

std::u16string StoreCopyPath(char16_t packageLetter) {
  return Format(u"%c:\\WINPE\\%s", {packageLetter, kStoreCopyName});
}

// Saves from the store's root key and mounts nothing itself, so the caller must have the store
// mounted.
Result<> SaveStoreCopy(char16_t packageLetter) {
  return HklmSaveKeyToFile(kBcdStoreRoot, StoreCopyPath(packageLetter));
}

}  // namespace lwp
