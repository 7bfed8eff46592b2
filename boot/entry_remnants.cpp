#include "boot/entry_remnants.h"

#include "boot/bcd_store.h"
#include "boot/install_record.h"
#include "boot/object_removal.h"
#include "boot/our_objects.h"
#include "boot/winpe_entry.h"
#include "system/registry.h"
#include "system/registry_tree.h"
#include "system/run_log.h"
#include "text/utf16_bytes.h"
#include "text/wide.h"

namespace lwp {

namespace {

// The boot manager's lists an entry of ours can be named in: the installs put it in the first
// two, and whoever edits the store may have put it in the tools menu.
constexpr const char16_t* kLists[] = {element::kDisplayOrder, element::kBootSequence,
                                      element::kToolsDisplayOrder};

bool Names(const std::vector<std::u16string>& names, const std::u16string& name) {
  for (const std::u16string& n : names)
    if (EqualsIgnoreCase(n, name))
      return true;
  return false;
}

RegValue AsRegValue(const StoredValue& value) {
  return RegValue(value.data.data(), static_cast<uint32_t>(value.data.size()));
}

// Takes the remnants out of one list, keeping its other entries in their order and its value
// type. False when the list could not be read, written or deleted.
bool TakeOutOfList(const char16_t* list, const std::vector<std::u16string>& remnants) {
  const std::u16string path = ElementPath(kBootManagerObject, list);
  bool readable = true;
  const ValueState now = HklmQueryValueState(path, u"Element", &readable);
  if (!readable)
    return false;
  if (!now.value)
    return true;
  std::vector<std::u16string> kept;
  bool named = false;
  for (const std::u16string& entry : AsRegValue(*now.value).Strings()) {
    if (Names(remnants, entry))
      named = true;
    else
      kept.push_back(entry);
  }
  if (!named)
    return true;
  // A menu without entries starts nothing: the remnants then stay listed, and in the store.
  if (kept.empty() && std::u16string(list) == element::kDisplayOrder) {
    LogStep(u"boot manager display order: earlier entries taken out", false,
            u"nothing else is listed");
    return false;
  }
  // Another list left empty goes, as the boot editor takes a list's last entry out.
  const bool written =
      kept.empty() ? bool(HklmDeleteKeyTree(path))
                   : bool(HklmWriteStoredValue(
                         path, u"Element", StoredValue{now.value->type, MultiStringBytes(kept)}));
  LogStep(u"boot manager " + std::u16string(list) + u": earlier entries taken out", written);
  return written;
}

// A default naming a remnant gives way to the first entry left in the display order: the boot
// manager must never start from an object that is about to go. Without another entry there is
// nothing to start instead, and the default stays (so does the remnant).
bool TakeOutOfDefault(const std::vector<std::u16string>& remnants) {
  const std::u16string path = ElementPath(kBootManagerObject, element::kDefaultObject);
  bool readable = true;
  const ValueState now = HklmQueryValueState(path, u"Element", &readable);
  if (!readable)
    return false;
  if (!now.value || !Names(remnants, AsRegValue(*now.value).text()))
    return true;
  const auto order = HklmReadElement(ElementPath(kBootManagerObject, element::kDisplayOrder));
  const std::vector<std::u16string> listed =
      order ? order->Strings() : std::vector<std::u16string>{};
  const bool changed =
      !listed.empty() && HklmWriteString(path, u"Element", listed.front(),
                                         static_cast<uint32_t>((listed.front().size() + 1) * 2));
  LogStep(u"boot manager default: an earlier entry no more", changed,
          listed.empty() ? u"no other entry is listed" : u"it could not be written");
  return changed;
}

}  // namespace

std::optional<std::vector<std::u16string>> FindEntryRemnants(const std::u16string& placed) {
  const OurObjects ours = FindOurObjects();
  if (!ours.whole)
    return std::nullopt;
  // Every read below must answer: a failed one would leave out of `keep` what is to stay (the
  // placed entry's own options object, say).
  bool unreadable = false;
  auto optionsOf = [&unreadable](const std::u16string& loader) {
    bool failed = false;
    std::optional<std::u16string> options = RamdiskOptionsOf(loader, &failed);
    unreadable |= failed;
    return options;
  };
  std::vector<std::u16string> keep;
  auto keepEntry = [&](const std::u16string& loader) {
    keep.push_back(loader);
    if (std::optional<std::u16string> options = optionsOf(loader))
      keep.push_back(*options);
  };
  keepEntry(placed);
  for (const std::u16string& loader : ours.loaders) {
    bool wholeUnknown = false;
    if (!EqualsIgnoreCase(loader, placed) && IsWholeWinPeLoader(loader, &wholeUnknown))
      keepEntry(loader);
    unreadable |= wholeUnknown;
  }
  // Someone else's loader booting our options would stop starting without them.
  for (const std::u16string& suspect : ours.suspects)
    if (std::optional<std::u16string> options = optionsOf(suspect))
      keep.push_back(*options);

  std::vector<std::u16string> remnants;
  auto add = [&](const std::u16string& object) {
    if (!Names(keep, object) && !Names(remnants, object))
      remnants.push_back(object);
  };
  for (const std::u16string& loader : ours.loaders) {
    if (Names(keep, loader))
      continue;
    if (std::optional<std::u16string> options = optionsOf(loader);
        options && ours.Contains(*options))
      add(*options);
    add(loader);
  }
  for (const std::vector<std::u16string>* rest : {&ours.options, &ours.remnants})
    for (const std::u16string& object : *rest) add(object);
  if (unreadable)
    return std::nullopt;
  return remnants;
}

bool ClearEntryRemnants(const std::u16string& placed) {
  const std::optional<std::vector<std::u16string>> remnants = FindEntryRemnants(placed);
  if (!remnants) {
    LogStep(u"earlier entries of ours", false,
            u"the store could not be read whole: whatever is left of them stays");
    return false;
  }
  if (remnants->empty())
    return true;

  // Every list first: an object is deleted only once nothing names it, so a run stopped at any
  // point leaves a boot manager whose lists name objects that are there.
  // The default comes after the display order, whose first entry left may take its place.
  bool unlisted = true;
  for (const char16_t* list : kLists) unlisted &= TakeOutOfList(list, *remnants);
  unlisted &= TakeOutOfDefault(*remnants);
  if (!unlisted) {
    LogStep(u"earlier entries of ours", false,
            u"a list of the boot manager could not be changed: they stay in the store");
    return false;
  }

  const RecordedBefore placedRecord = ReadRecordedBefore(placed);
  const bool placedHoldsRecord = placedRecord.present && !placedRecord.unreadable;
  std::vector<std::u16string> deleted;
  bool all = true;
  for (const std::u16string& object : *remnants) {
    if (!placedHoldsRecord) {
      const RecordedBefore record = ReadRecordedBefore(object);
      if (record.present || record.unreadable) {
        LogLine(u"kept " + object +
                u": it may hold the only record of the store before the install");
        all = false;
        continue;
      }
    }
    // The options object goes before its loader; one that stayed keeps its loader, which still
    // shows it to be ours.
    bool unreadable = false;
    if (std::optional<std::u16string> options = RamdiskOptionsOf(object, &unreadable);
        unreadable || (options && Names(*remnants, *options) && !Names(deleted, *options))) {
      LogLine(u"kept " + object + u": its options object may still be there");
      all = false;
      continue;
    }
    const bool gone = DeleteObjectRecordLast(object);
    LogStep(u"earlier entry's object " + object + u" deleted", gone);
    if (gone)
      deleted.push_back(object);
    all &= gone;
  }
  return all;
}

}  // namespace lwp
