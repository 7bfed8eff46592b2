// What an install changes in the boot store, kept so that it can be undone: a copy of the whole
// store saved beside the package before the first change (X:\WINPE\BCD.before, a hive file as
// the boot editor's export writes it), and, inside the new loader object's key (written before
// anything else of the entry), the installation record (WDNUMBER, WDGUID: the partition holding
// the package; Options: the options object made with the loader) with every element the install
// changes as it was before (its value, or that the value or its key was absent).
//
// Record layout under "<loader>\Brackwell\Before": one key per object holding "State"
// (REG_DWORD: 0 the object key was absent, 1 present without its "Elements" key, 2 present with
// it), and in it one subkey per element holding "State" (0 the element key was absent,
// 1 present without a value, 2 present with the value) and, for state 2, "Element" with the old
// type and bytes. The "Before" key's "Whole" value (REG_DWORD 1) is written after everything
// else: a record without it was cut short and is not used.
//
// A record is never rewritten where it stands: the new one is written whole beside it as
// "Before.new", then "Before" is written again from the same state, then "Before.new" goes. At
// every moment one of the two is whole, and the reader takes "Before" when whole, else
// "Before.new".
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/win_types.h"
#include "system/registry_tree.h"

namespace lwp {

class DiskInventory;

inline constexpr char16_t kRecordBeforeKey[] = u"Before";
inline constexpr char16_t kRecordNewBeforeKey[] = u"Before.new";
inline constexpr char16_t kRecordStateValue[] = u"State";
inline constexpr char16_t kRecordWholeValue[] = u"Whole";
inline constexpr char16_t kStoreCopyName[] = u"BCD.before";

// One element as it was before the install.
struct ElementBefore {
  std::u16string object;   // GUID text
  std::u16string element;  // element number, 8 hexadecimal digits
  ValueState state;        // of its "Element" value
  bool operator==(const ElementBefore&) const = default;
};
// Whether an object's key and its "Elements" key were there: an install that writes an element
// of a missing object (the boot manager of an empty store) creates both.
struct ObjectBefore {
  std::u16string object;
  bool objectKey = false;
  bool elementsKey = false;
  bool operator==(const ObjectBefore&) const = default;
};
struct StoreBefore {
  std::vector<ElementBefore> elements;
  std::vector<ObjectBefore> objects;  // one for each object named in `elements`
  bool operator==(const StoreBefore&) const = default;
};

// The elements an install may change, read from the mounted store now: the boot manager's
// display order, one-time boot sequence, default entry, timeout and boot menu switch, and the
// boot menu policy of every listed object that exists. None when one of them cannot be read.
std::optional<StoreBefore> CaptureStoreBefore();

// The record of a loader as read back. Elements whose record is damaged (an unknown state, a
// name that is no object or element) are skipped and named in `damaged`.
struct RecordedBefore {
  bool present = false;  // the loader has a whole record ("Before" or "Before.new")
  StoreBefore elements;
  std::vector<std::u16string> damaged;
  // A key or value of the record could not be read: what was read is no record to act on.
  bool unreadable = false;
};
RecordedBefore ReadRecordedBefore(const std::u16string& loader);

// The first intact record among our objects (whole loaders first, then what a stopped install
// or removal left): the first install's record carries over to every later one, so an undo
// always goes back to the store as it was before any of them. None when there is none, or when
// the store or a record could not be read (`unreadable` says which).
std::optional<StoreBefore> FindRecordedBefore(bool* unreadable = nullptr);

// Writes the installation record into the loader: WDNUMBER and WDGUID of the partition that
// holds the package (lettered `packageLetter`), the options object the install makes for it
// (`options`, when it makes one), and `before`. A new entry's record is written first, into the
// loader's key before the loader or its options object exist. False when a write failed.
bool WriteInstallRecord(const DiskInventory& inventory, const std::u16string& loader,
                        const StoreBefore& before, char16_t packageLetter,
                        const std::u16string& options = {});

// Takes the loader's record away: first its "Whole" marks, so that a deletion cut short leaves
// nothing that reads as a record, then the keys. True when it is gone.
bool DeleteInstallRecord(const std::u16string& loader);

// Puts one recorded element of `object` back as it was: its value, its key without a value, or
// no key. True when it is so now.
bool RestoreElement(const std::u16string& object, const ElementBefore& before);

// Deletes the keys an install created only to hold an element (an object that was not there, or
// its "Elements" key), once nothing is left in them. Answers the objects whose keys stayed.
std::vector<std::u16string> RemoveEmptyCreatedKeys(const StoreBefore& before);

// The firmware's BootNext an install set, kept in the loader's record key beside WDNUMBER as
// "BootNext" (REG_DWORD, the option's number), so that a removal clears it only while it is still
// the one we set. None when the loader has none (or it cannot be read).
inline constexpr char16_t kInstallRecordBootNext[] = u"BootNext";
bool WriteRecordedBootNext(const std::u16string& loader, uint16_t option);
std::optional<uint16_t> ReadRecordedBootNext(const std::u16string& loader);

// The drive whose BitLocker protection an install suspended for one restart, kept in the
// loader's record key as "BitLocker" (REG_SZ "C:"), so that the start-up scan and a removal turn
// protection back on only where the install itself turned it off. None when the loader has none
// (or it is unreadable, or names no drive).
inline constexpr char16_t kInstallRecordBitLocker[] = u"BitLocker";
bool WriteRecordedSuspension(const std::u16string& loader, char16_t drive);
std::optional<char16_t> ReadRecordedSuspension(const std::u16string& loader);
bool DeleteRecordedSuspension(const std::u16string& loader);

// X:\WINPE\BCD.before on the drive holding the package.
std::u16string StoreCopyPath(char16_t packageLetter);
// Saves the mounted store there; ERROR_ALREADY_EXISTS when a copy exists (it is kept as it is:
// it shows the store before the first install).
Result<> SaveStoreCopy(char16_t packageLetter);

}  // namespace lwp
