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

std::optional<uint32_t> ObjectType(const std::u16string& guidText) {
  return HklmReadDword(DescriptionPath(guidText), u"Type");
}

bool DescribedAsOurs(const std::u16string& guidText) {
  auto description = HklmReadElement(ElementPath(guidText, element::kDescription));
  return description && CompareIgnoreCase(description->text(), kWinPeDescription) == 0;
}

// An object without a single element: no boot manager can start it or read anything from it.
bool Hollow(const std::u16string& guidText) {
  if (!HklmKeyExists(ElementsPath(guidText)))
    return true;
  std::optional<std::vector<std::u16string>> elements = HklmAllSubKeyNames(ElementsPath(guidText));
  return elements && elements->empty();
}

bool HoldsInstallRecord(const std::u16string& guidText) {
  return HklmKeyExists(ObjectPath(guidText) + u"\\" + kInstallRecordKey);
}

bool EmptyKey(const std::u16string& guidText) {
  std::optional<std::vector<std::u16string>> keys = HklmAllSubKeyNames(ObjectPath(guidText));
  return keys && keys->empty();
}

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

// The first 16 bytes of a RAM disk device element name its options object.
std::optional<std::u16string> RamdiskOptionsOf(const std::u16string& loader) {
  auto device = HklmReadElement(ElementPath(loader, element::kApplicationDevice));
  if (!device || device->size() < 16)
    return std::nullopt;
  Guid options = Guid::FromBytes(device->bytes());
  if (options.IsZero())
    return std::nullopt;
  return GuidText(options);
}

bool IsOurObject(const std::u16string& guidText) {
  std::optional<uint32_t> type = ObjectType(guidText);
  if (!type || (*type != kWindowsBootLoaderType && *type != kDeviceOptionsType))
    return false;
  return DescribedAsOurs(guidText);
}

OurObjects FindOurObjects() {
  OurObjects found;
  std::vector<std::u16string> others, hollow;
  const std::optional<std::vector<std::u16string>> listed = HklmAllSubKeyNames(ObjectsPath());
  const std::vector<std::u16string> names = listed ? *listed : HklmSubKeyNames(ObjectsPath());
  for (const std::u16string& name : names) {
    // Only GUID-named keys are objects; anything else is no business of ours.
    if (!ParseGuidText(name.c_str()))
      continue;
    if (!IsOurObject(name)) {
      if (ObjectType(name).value_or(0) == kWindowsBootLoaderType)
        others.push_back(name);
      else if (!EqualsIgnoreCase(name, kBootManagerObject) && Hollow(name))
        hollow.push_back(name);
      continue;
    }
    if (ObjectType(name) == kWindowsBootLoaderType)
      found.loaders.push_back(name);
    else
      found.options.push_back(name);
  }
  // The options objects our loaders start from: a removal takes them before their loader, so
  // a hollow one is still named there when the removal stops half-way.
  std::vector<std::u16string> ourOptions;
  for (const std::u16string& loader : found.loaders)
    if (std::optional<std::u16string> options = RamdiskOptionsOf(loader))
      ourOptions.push_back(*options);
  for (const std::u16string& loader : others) {
    if (Hollow(loader)) {
      hollow.push_back(loader);
      continue;
    }
    std::optional<std::u16string> options = RamdiskOptionsOf(loader);
    if (options && found.Contains(*options))
      found.suspects.push_back(loader);
  }
  for (const std::u16string& name : hollow) {
    bool named = false;
    for (const std::u16string& options : ourOptions) named |= EqualsIgnoreCase(options, name);
    // A key with nothing in it is the last step of a removal that stopped; it holds nothing
    // anyone could lose. It counts only when the objects were listed whole.
    if (HoldsInstallRecord(name) || named || (listed && EmptyKey(name)))
      found.remnants.push_back(name);
  }
  return found;
}

}  // namespace lwp
