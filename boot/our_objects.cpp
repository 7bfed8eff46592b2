#include "boot/our_objects.h"

#include "boot/bcd_store.h"
#include "boot/boot_scan.h"
#include "boot/device_element.h"
#include "boot/winpe_entry.h"
#include "system/registry.h"
#include "system/registry_tree.h"
#include "text/guid_text.h"
#include "text/wide.h"

namespace lwp {

namespace {

bool Names(const std::vector<std::u16string>& names, const std::u16string& name) {
  for (const std::u16string& n : names)
    if (EqualsIgnoreCase(n, name))
      return true;
  return false;
}

// The reads of one walk through the store. A key or value that is missing is an answer; one that
// could not be read is not, and makes the walk not whole: who would act on it would take a
// failed read for a fact.
class StoreWalk {
 public:
  std::optional<StoredValue> Value(const std::u16string& path, const std::u16string& name) {
    bool readable = true;
    ValueState state = HklmQueryValueState(path, name, &readable);
    whole_ &= readable;
    return readable ? state.value : std::nullopt;
  }
  // The subkeys (none for a missing key); nothing when they cannot be listed.
  std::optional<std::vector<std::u16string>> SubKeys(const std::u16string& path) {
    Result<std::vector<std::u16string>> names = HklmAllSubKeyNames(path);
    if (!names && HklmKeyExists(path)) {
      whole_ = false;
      return std::nullopt;
    }
    return names ? std::move(*names) : std::vector<std::u16string>{};
  }
  std::optional<uint32_t> Type(const std::u16string& guidText) {
    std::optional<StoredValue> type = Value(DescriptionPath(guidText), u"Type");
    if (!type || type->type != win::REG_DWORD_ || type->data.size() != 4)
      return std::nullopt;
    return uint32_t(type->data[0]) | uint32_t(type->data[1]) << 8 | uint32_t(type->data[2]) << 16 |
           uint32_t(type->data[3]) << 24;
  }
  bool DescribedAsOurs(const std::u16string& guidText) {
    std::optional<StoredValue> text =
        Value(ElementPath(guidText, element::kDescription), u"Element");
    if (!text)
      return false;
    RegValue description(text->data.data(), static_cast<uint32_t>(text->data.size()));
    return CompareIgnoreCase(description.text(), kWinPeDescription) == 0;
  }
  // The options object a loader's RAM disk device names (its first 16 bytes).
  std::optional<std::u16string> RamdiskOptions(const std::u16string& loader) {
    std::optional<StoredValue> device =
        Value(ElementPath(loader, element::kApplicationDevice), u"Element");
    if (!device || device->data.size() < 16)
      return std::nullopt;
    Guid options = Guid::FromBytes(device->data.data());
    if (options.IsZero())
      return std::nullopt;
    return GuidText(options);
  }
  bool Described(const std::u16string& guidText) {
    return Value(ElementPath(guidText, element::kDescription), u"Element").has_value();
  }
  // Whether the object's key holds an installation record: the install writes it into the
  // loader's key before anything else of the entry, so the key is ours from its first moment.
  bool HoldsRecord(const std::u16string& guidText) {
    std::optional<std::vector<std::u16string>> keys = SubKeys(ObjectPath(guidText));
    return keys && Names(*keys, kInstallRecordKey);
  }
  // The options object the record names as made with its loader, when that object is there.
  std::optional<std::u16string> RecordedOptions(const std::u16string& loader) {
    std::optional<StoredValue> named =
        Value(ObjectPath(loader) + u"\\" + kInstallRecordKey, kInstallRecordOptions);
    if (!named || named->type != win::REG_SZ_)
      return std::nullopt;
    RegValue text(named->data.data(), static_cast<uint32_t>(named->data.size()));
    std::optional<Guid> guid = ParseGuidText(text.text());
    if (!guid || guid->IsZero())
      return std::nullopt;
    return GuidText(*guid);
  }
  // Without a single element: no boot manager can start it or read anything from it.
  bool Hollow(const std::u16string& guidText) {
    std::optional<std::vector<std::u16string>> elements = SubKeys(ElementsPath(guidText));
    return elements && elements->empty();
  }
  bool whole() const { return whole_; }

 private:
  bool whole_ = true;
};

}  // namespace

std::vector<std::u16string> OurObjects::All() const {
  std::vector<std::u16string> all = loaders;
  all.insert(all.end(), options.begin(), options.end());
  all.insert(all.end(), remnants.begin(), remnants.end());
  return all;
}

bool OurObjects::Contains(const std::u16string& guidText) const {
  for (const std::u16string& ours : All())
    if (EqualsIgnoreCase(ours, guidText))
      return true;
  return false;
}

std::optional<std::u16string> RamdiskOptionsOf(const std::u16string& loader, bool* unreadable) {
  StoreWalk walk;
  std::optional<std::u16string> options = walk.RamdiskOptions(loader);
  if (unreadable)
    *unreadable = !walk.whole();
  return options;
}

bool IsOurObject(const std::u16string& guidText) {
  StoreWalk walk;
  std::optional<uint32_t> type = walk.Type(guidText);
  if (!type || (*type != kWindowsBootLoaderType && *type != kDeviceOptionsType))
    return false;
  return walk.DescribedAsOurs(guidText);
}

OurObjects FindOurObjects() {
  OurObjects found;
  StoreWalk walk;
  std::vector<std::u16string> others, hollow, recorded;
  const std::optional<std::vector<std::u16string>> names = walk.SubKeys(ObjectsPath());
  const std::vector<std::u16string> objects = names.value_or(std::vector<std::u16string>{});
  for (const std::u16string& name : objects) {
    // Only GUID-named keys are objects; anything else is no business of ours.
    if (!ParseGuidText(name.c_str()))
      continue;
    const std::optional<uint32_t> type = walk.Type(name);
    const bool typed = type == kWindowsBootLoaderType || type == kDeviceOptionsType;
    if (typed && walk.DescribedAsOurs(name)) {
      (type == kWindowsBootLoaderType ? found.loaders : found.options).push_back(name);
    } else if (walk.HoldsRecord(name) && !walk.Described(name)) {
      // A loader an install stopped before it was described, or a removal cut down. One that
      // carries another description was renamed by someone, and is theirs now.
      recorded.push_back(name);
    } else if (type == kWindowsBootLoaderType) {
      others.push_back(name);
    } else if (!EqualsIgnoreCase(name, kBootManagerObject) && walk.Hollow(name)) {
      hollow.push_back(name);
    }
  }
  // The options objects our loaders start from: a removal takes them before their loader, so
  // a hollow one is still named there when the removal stops half-way.
  std::vector<std::u16string> ourOptions;
  for (const std::u16string& loader : found.loaders)
    if (std::optional<std::u16string> options = walk.RamdiskOptions(loader))
      ourOptions.push_back(*options);
  for (const std::u16string& loader : others) {
    if (walk.Hollow(loader)) {
      hollow.push_back(loader);
      continue;
    }
    std::optional<std::u16string> options = walk.RamdiskOptions(loader);
    if (options && found.Contains(*options))
      found.suspects.push_back(loader);
  }
  // The options objects the records name, made by the same installs: listed before the loaders
  // whose records name them, so that a removal takes them first and one cut short still knows
  // them by the record.
  for (const std::vector<std::u16string>* holders : {&found.loaders, &recorded})
    for (const std::u16string& loader : *holders) {
      std::optional<std::u16string> options = walk.RecordedOptions(loader);
      if (options && Names(objects, *options) && !found.Contains(*options) &&
          !Names(recorded, *options))
        found.remnants.push_back(*options);
    }
  found.remnants.insert(found.remnants.end(), recorded.begin(), recorded.end());
  for (const std::u16string& name : hollow) {
    std::optional<std::vector<std::u16string>> keys = walk.SubKeys(ObjectPath(name));
    if (!keys)
      continue;
    // A key with nothing in it is the last step of a removal that stopped; it holds nothing
    // anyone could lose.
    if ((keys->empty() || Names(ourOptions, name)) && !found.Contains(name))
      found.remnants.push_back(name);
  }
  found.whole = walk.whole();
  return found;
}

}  // namespace lwp
