#include "boot/remove.h"

#include <optional>

#include "boot/bcd_store.h"
#include "boot/install_record.h"
#include "boot/our_objects.h"
#include "system/registry.h"
#include "system/registry_tree.h"
#include "text/format.h"
#include "text/guid_text.h"
#include "text/utf16_bytes.h"
#include "text/wide.h"

namespace lwp {

namespace {

// The boot manager's lists, which hold GUIDs of ours after an install.
constexpr const char16_t* kLists[] = {element::kDisplayOrder, element::kBootSequence};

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
// recorded, the recorded value comes back byte for byte (or its absence).
void CleanList(const char16_t* list, const OurObjects& ours, const StoreBefore* before,
               RemoveOutcome& outcome) {
  const std::u16string path = ElementPath(kBootManagerObject, list);
  ValueState now = HklmQueryValueState(path, u"Element");
  if (!now.value)
    return;
  std::vector<std::u16string> kept;
  bool changed = false;
  for (const std::u16string& entry : StringsOf(*now.value)) {
    if (ours.Contains(entry))
      changed = true;
    else
      kept.push_back(entry);
  }
  if (!changed)
    return;
  const ElementBefore* recorded = Recorded(before, kBootManagerObject, list);
  bool matchesRecord =
      recorded &&
      (recorded->state.value ? StringsOf(*recorded->state.value) == kept : kept.empty());
  bool ok = matchesRecord
                ? RestoreElement(kBootManagerObject, *recorded)
                : HklmWriteStoredValue(path, u"Element",
                                       StoredValue{now.value->type, MultiStringBytes(kept)});
  outcome.notes.push_back(
      Format(u"boot manager %s: our entries taken out%s",
             {list, ok ? (matchesRecord ? u", as recorded" : u"") : u" - FAILED"}));
}

// The default entry, when it is ours (the boot editor path sets it): the recorded one, or else
// the first entry left in the display order, so the boot manager never starts from a deleted
// object.
void CleanDefault(const OurObjects& ours, const StoreBefore* before, RemoveOutcome& outcome) {
  const std::u16string path = ElementPath(kBootManagerObject, element::kDefaultObject);
  auto current = HklmReadElement(path);
  if (!current || !ours.Contains(current->text()))
    return;
  bool ok = false;
  if (const ElementBefore* recorded =
          Recorded(before, kBootManagerObject, element::kDefaultObject)) {
    ok = RestoreElement(kBootManagerObject, *recorded);
  } else {
    auto order = HklmReadElement(ElementPath(kBootManagerObject, element::kDisplayOrder));
    std::vector<std::u16string> listed = order ? order->Strings() : std::vector<std::u16string>{};
    ok = listed.empty() ? HklmDeleteKeyTree(path)
                        : HklmWriteString(path, u"Element", listed.front(),
                                          static_cast<uint32_t>((listed.front().size() + 1) * 2));
  }
  outcome.notes.push_back(ok ? u"boot manager default: ours no more"
                             : u"boot manager default: still ours - FAILED");
}

// The recorded settings other than the lists and the default: the timeout, the boot menu
// switch and the menu policies, on objects that still exist.
void RestoreSettings(const StoreBefore& before, RemoveOutcome& outcome) {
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
    outcome.notes.push_back(
        Format(u"%s element %s: restored%s", {b.object, b.element, ok ? u"" : u" - FAILED"}));
  }
}

// The keys an install created only to hold an element (an object that was not there, or its
// "Elements" key), once nothing is left in them.
void RemoveCreatedKeys(const StoreBefore& before, RemoveOutcome& outcome) {
  for (const std::u16string& object : RemoveEmptyCreatedKeys(before))
    outcome.notes.push_back(u"could not delete the empty keys of " + object);
}

bool ListsHoldOurs(const OurObjects& ours) {
  for (const char16_t* list : kLists)
    if (auto value = HklmReadElement(ElementPath(kBootManagerObject, list)))
      for (const std::u16string& entry : value->Strings())
        if (ours.Contains(entry))
          return true;
  return false;
}

}  // namespace

RemoveOutcome RemoveWinPeFromStore(const DiskInventory& inventory) {
  RemoveOutcome outcome;
  outcome.storeMounted = bool(MountSystemStore(inventory));
  if (!outcome.storeMounted) {
    outcome.notes.push_back(u"no boot store could be mounted: nothing was changed");
    return outcome;
  }
  const OurObjects ours = FindOurObjects();

  // The record is read before the loaders that carry it go.
  std::optional<StoreBefore> before;
  for (const std::u16string& loader : ours.loaders) {
    RecordedBefore record = ReadRecordedBefore(loader);
    if (!record.present)
      continue;
    for (const std::u16string& damaged : record.damaged)
      outcome.notes.push_back(u"record of " + loader + u" is damaged at " + damaged +
                              u": that setting is left as it is");
    before = record.elements;
    break;
  }
  if (!before && !ours.empty())
    outcome.notes.push_back(
        u"no record of the settings before the install: timeout and boot menus are left as "
        u"they are");

  // First the lists, so that nothing ever names an object that is gone.
  for (const char16_t* list : kLists) CleanList(list, ours, before ? &*before : nullptr, outcome);
  CleanDefault(ours, before ? &*before : nullptr, outcome);

  for (const std::u16string& object : ours.All()) {
    if (HklmDeleteKeyTree(ObjectPath(object))) {
      outcome.deleted.push_back(object);
      outcome.notes.push_back(u"deleted " + object);
    } else {
      outcome.notes.push_back(u"could not delete " + object);
    }
  }
  if (before) {
    RestoreSettings(*before, outcome);
    RemoveCreatedKeys(*before, outcome);
  }
  for (const std::u16string& suspect : ours.suspects)
    outcome.notes.push_back(u"left " + suspect +
                            u": it boots our RAM disk but is not described as ours");

  const OurObjects left = FindOurObjects();
  outcome.complete = left.empty() && !ListsHoldOurs(ours);
  return outcome;
}

}  // namespace lwp
