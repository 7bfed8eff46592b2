#include "boot/remove.h"

#include <algorithm>
#include <iterator>
#include <optional>

#include "boot/bcd_store.h"
#include "boot/firmware_boot_next.h"
#include "boot/install_record.h"
#include "boot/object_removal.h"
#include "boot/our_objects.h"
#include "boot/volume_protection.h"
#include "system/registry.h"
#include "system/registry_tree.h"
#include "text/format.h"
#include "text/guid_text.h"
#include "text/utf16_bytes.h"
#include "text/wide.h"

namespace lwp {

namespace {

// The boot manager's lists that can name our objects: the install puts ours in the first two,
// and whoever edits the store may have put them in the tools menu.
constexpr const char16_t* kLists[] = {element::kDisplayOrder, element::kBootSequence,
                                      element::kToolsDisplayOrder};

const ElementBefore* Recorded(const StoreBefore* before, const std::u16string& object,
                              const std::u16string& element) {
  if (!before)
    return nullptr;
  for (const ElementBefore& b : before->elements)
    if (EqualsIgnoreCase(b.object, object) && EqualsIgnoreCase(b.element, element))
      return &b;
  return nullptr;
}

std::vector<std::u16string> StringsOf(const StoredValue& value) {
  return RegValue(value.data.data(), static_cast<uint32_t>(value.data.size())).Strings();
}

// Takes our GUIDs out of one of the boot manager's lists. When what is left is what was
// recorded, the recorded value comes back byte for byte (or its absence). False when the list
// could not be read or written.
bool CleanList(const char16_t* list, const OurObjects& ours, const StoreBefore* before,
               RemoveOutcome& outcome) {
  const std::u16string path = ElementPath(kBootManagerObject, list);
  bool readable = true;
  ValueState now = HklmQueryValueState(path, u"Element", &readable);
  if (!readable) {
    outcome.notes.push_back(Format(u"boot manager %s: could not be read - FAILED", {list}));
    return false;
  }
  if (!now.value)
    return true;
  std::vector<std::u16string> kept;
  bool changed = false;
  for (const std::u16string& entry : StringsOf(*now.value)) {
    if (ours.Contains(entry))
      changed = true;
    else
      kept.push_back(entry);
  }
  if (!changed)
    return true;
  const ElementBefore* recorded = Recorded(before, kBootManagerObject, list);
  bool matchesRecord =
      recorded &&
      (recorded->state.value ? StringsOf(*recorded->state.value) == kept : kept.empty());
  bool ok = matchesRecord
                ? RestoreElement(kBootManagerObject, *recorded)
                : bool(HklmWriteStoredValue(path, u"Element",
                                            StoredValue{now.value->type, MultiStringBytes(kept)}));
  outcome.notes.push_back(
      Format(u"boot manager %s: our entries taken out%s",
             {list, ok ? (matchesRecord ? u", as recorded" : u"") : u" - FAILED"}));
  return ok;
}

// The default entry, when it is ours (the boot editor path sets it): the recorded one, or else
// the first entry left in the display order, so the boot manager never starts from a deleted
// object.
bool CleanDefault(const OurObjects& ours, const StoreBefore* before, RemoveOutcome& outcome) {
  const std::u16string path = ElementPath(kBootManagerObject, element::kDefaultObject);
  bool readable = true;
  ValueState current = HklmQueryValueState(path, u"Element", &readable);
  if (!readable) {
    outcome.notes.push_back(u"boot manager default: could not be read - FAILED");
    return false;
  }
  if (!current.value || !ours.Contains(RegValue(current.value->data.data(),
                                                static_cast<uint32_t>(current.value->data.size()))
                                           .text()))
    return true;
  bool ok = false;
  if (const ElementBefore* recorded =
          Recorded(before, kBootManagerObject, element::kDefaultObject)) {
    ok = RestoreElement(kBootManagerObject, *recorded);
  } else {
    auto order = HklmReadElement(ElementPath(kBootManagerObject, element::kDisplayOrder));
    std::vector<std::u16string> listed = order ? order->Strings() : std::vector<std::u16string>{};
    ok = listed.empty()
             ? bool(HklmDeleteKeyTree(path))
             : bool(HklmWriteString(path, u"Element", listed.front(),
                                    static_cast<uint32_t>((listed.front().size() + 1) * 2)));
  }
  outcome.notes.push_back(ok ? u"boot manager default: ours no more"
                             : u"boot manager default: still ours - FAILED");
  return ok;
}

// The recorded settings other than the lists and the default: the timeout, the boot menu
// switch and the menu policies, on objects that still exist.
bool RestoreSettings(const StoreBefore& before, RemoveOutcome& outcome) {
  bool all = true;
  for (const ElementBefore& b : before.elements) {
    const bool handled = EqualsIgnoreCase(b.object, kBootManagerObject) &&
                         (EqualsIgnoreCase(b.element, element::kDisplayOrder) ||
                          EqualsIgnoreCase(b.element, element::kBootSequence) ||
                          EqualsIgnoreCase(b.element, element::kDefaultObject));
    if (handled || !HklmKeyExists(ObjectPath(b.object)))
      continue;
    const std::u16string path = ElementPath(b.object, b.element.c_str());
    if (HklmQueryValueState(path, u"Element") == b.state)
      continue;
    bool ok = RestoreElement(b.object, b);
    all &= ok;
    outcome.notes.push_back(
        Format(u"%s element %s: restored%s", {b.object, b.element, ok ? u"" : u" - FAILED"}));
  }
  return all;
}

// The keys an install created only to hold an element (an object that was not there, or its
// "Elements" key), once nothing is left in them.
bool RemoveCreatedKeys(const StoreBefore& before, RemoveOutcome& outcome) {
  const std::vector<std::u16string> stayed = RemoveEmptyCreatedKeys(before);
  for (const std::u16string& object : stayed)
    outcome.notes.push_back(u"could not delete the empty keys of " + object);
  return stayed.empty();
}

// Whether a list or the default still names one of ours; a list that cannot be read may.
bool ListsHoldOurs(const OurObjects& ours, const OurObjects& left) {
  std::vector<const char16_t*> named(std::begin(kLists), std::end(kLists));
  named.push_back(element::kDefaultObject);
  for (const char16_t* list : named) {
    bool readable = true;
    ValueState value =
        HklmQueryValueState(ElementPath(kBootManagerObject, list), u"Element", &readable);
    if (!readable)
      return true;
    if (!value.value)
      continue;
    RegValue entries(value.value->data.data(), static_cast<uint32_t>(value.value->data.size()));
    auto named = [&](const std::u16string& entry) {
      return ours.Contains(entry) || left.Contains(entry);
    };
    if (list == element::kDefaultObject ? named(entries.text())
                                        : std::ranges::any_of(entries.Strings(), named))
      return true;
  }
  return false;
}

// The record of the first loader that carries one: every install after the first takes it over,
// so it describes the store before any of them. A loader cut down by an interrupted removal
// still carries it.
std::optional<StoreBefore> ReadRecord(const OurObjects& ours, RemoveOutcome& outcome,
                                      bool& unreadable) {
  std::vector<std::u16string> holders = ours.loaders;
  holders.insert(holders.end(), ours.remnants.begin(), ours.remnants.end());
  for (const std::u16string& loader : holders) {
    RecordedBefore record = ReadRecordedBefore(loader);
    if (record.unreadable) {
      outcome.notes.push_back(u"record of " + loader + u" could not be read");
      unreadable = true;
      return std::nullopt;
    }
    if (!record.present)
      continue;
    for (const std::u16string& damaged : record.damaged)
      outcome.notes.push_back(u"record of " + loader + u" is damaged at " + damaged +
                              u": that setting is left as it is");
    return record.elements;
  }
  return std::nullopt;
}

bool ClearOurBootNext(const OurObjects& ours, RemoveOutcome& outcome) {
  std::vector<std::u16string> holders = ours.loaders;
  holders.insert(holders.end(), ours.remnants.begin(), ours.remnants.end());
  for (const std::u16string& loader : holders) {
    if (std::optional<uint16_t> recorded = ReadRecordedBootNext(loader)) {
      std::u16string note;
      const bool cleared = ClearPendingBootNext(*recorded, note);
      outcome.notes.push_back(note);
      return cleared;
    }
  }
  return true;
}

// Protection an install suspended comes back once no list names our entry, as the store's file
// says (flushed first: a power cut must not bring back a one-time boot into WinPE with
// protection on). Its record goes with our objects, so this comes before them.
bool ResumeOurSuspension(const OurObjects& ours, RemoveOutcome& outcome) {
  std::vector<std::u16string> holders = ours.loaders;
  holders.insert(holders.end(), ours.remnants.begin(), ours.remnants.end());
  bool flushed = false, settled = true;
  for (const std::u16string& loader : holders) {
    const std::optional<char16_t> drive = ReadRecordedSuspension(loader);
    if (!drive)
      continue;
    if (!flushed) {
      if (StepResult written = FlushStore(); !written) {
        outcome.notes.push_back(
            u"BitLocker: not resumed, the boot store could not be written to "
            u"its file: " +
            written.Text() + u" - FAILED");
        return false;
      }
      flushed = true;
    }
    std::u16string note;
    settled &= ResumeRecordedSuspension(*drive, note);
    outcome.notes.push_back(note);
  }
  return settled;
}

void Delete(const std::u16string& object, RemoveOutcome& outcome) {
  if (DeleteObjectRecordLast(object)) {
    outcome.deleted.push_back(object);
    outcome.notes.push_back(u"deleted " + object);
  } else {
    outcome.notes.push_back(u"could not delete " + object);
  }
}

bool Deleted(const RemoveOutcome& outcome, const std::u16string& object) {
  for (const std::u16string& gone : outcome.deleted)
    if (EqualsIgnoreCase(gone, object))
      return true;
  return false;
}

// Each loader's options object goes before the loader, so that a removal cut short leaves no
// options object that nothing names as ours; a loader whose options object stays, stays too.
void DeleteOurObjects(const OurObjects& ours, RemoveOutcome& outcome) {
  for (const std::u16string& loader : ours.loaders) {
    std::optional<std::u16string> options = RamdiskOptionsOf(loader);
    if (options && ours.Contains(*options) && !Deleted(outcome, *options)) {
      Delete(*options, outcome);
      if (!Deleted(outcome, *options)) {
        outcome.notes.push_back(u"kept " + loader + u": its options object is still there");
        continue;
      }
    }
    Delete(loader, outcome);
  }
  for (const std::vector<std::u16string>* rest : {&ours.options, &ours.remnants})
    for (const std::u16string& object : *rest)
      if (!Deleted(outcome, object))
        Delete(object, outcome);
}

}  // namespace

RemoveOutcome RemoveWinPeFromStore(const SystemEnvironment& env, const DiskInventory& inventory) {
  RemoveOutcome outcome;
  outcome.storeMounted = bool(MountSystemStore(env, inventory));
  if (!outcome.storeMounted) {
    outcome.notes.push_back(u"no boot store could be mounted: nothing was changed");
    return outcome;
  }
  const OurObjects ours = FindOurObjects();
  bool recordUnreadable = false;
  const std::optional<StoreBefore> before = ReadRecord(ours, outcome, recordUnreadable);
  // What is ours and what goes back must be known for sure before anything changes.
  if (!ours.whole || recordUnreadable) {
    outcome.notes.push_back(
        u"the boot store could not be read whole: nothing was changed; run the removal again");
    return outcome;
  }
  if (!before && !ours.empty())
    outcome.notes.push_back(
        u"no record of the settings before the install: timeout and boot menus are left as "
        u"they are");
  const StoreBefore* record = before ? &*before : nullptr;

  // The store's own settings come back first and the lists lose our GUIDs, while our objects
  // and the record are all still there: a removal stopped here is simply run again. Only then
  // do the objects go, so that nothing ever names an object that is gone.
  bool settled = true;
  if (record)
    settled &= RestoreSettings(*record, outcome);
  for (const char16_t* list : kLists) settled &= CleanList(list, ours, record, outcome);
  settled &= CleanDefault(ours, record, outcome);
  if (record)
    settled &= RemoveCreatedKeys(*record, outcome);
  // A BootNext an install set and no start has used yet would start the boot manager once more
  // past the user's own first loader. Its record goes with our objects, so it is cleared first.
  if (env.firmwareIsUefi)
    settled &= ClearOurBootNext(ours, outcome);
  if (settled)
    settled &= ResumeOurSuspension(ours, outcome);

  if (settled)
    DeleteOurObjects(ours, outcome);
  else if (!ours.empty())
    outcome.notes.push_back(
        u"our objects are kept until the settings and lists above are back: run the removal "
        u"again");
  for (const std::u16string& suspect : ours.suspects)
    outcome.notes.push_back(u"left " + suspect +
                            u": it boots our RAM disk but is not described as ours");

  // Windows writes the store lazily; the boot manager files that go back next and the package
  // files deleted after are written through. The store's half goes to the disk first.
  const StepResult flushed = FlushStore();
  if (!flushed)
    outcome.notes.push_back(u"the boot store could not be written to its file: " + flushed.Text() +
                            u" - FAILED");
  const OurObjects left = FindOurObjects();
  outcome.listsFree = flushed && left.whole && !ListsHoldOurs(ours, left);
  outcome.complete = settled && left.empty() && outcome.listsFree;
  return outcome;
}

}  // namespace lwp
