#include "boot/our_objects.h"

#include "boot/bcd_store.h"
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

// The options object a RAM disk device element names (its first 16 bytes), as GUID text.
std::optional<std::u16string> RamdiskOptionsOf(const std::u16string& loader) {
  auto device = HklmReadElement(ElementPath(loader, element::kApplicationDevice));
  if (!device || device->size() < 16)
    return std::nullopt;
  Guid options = Guid::FromBytes(device->bytes());
  if (options.IsZero())
    return std::nullopt;
  return GuidText(options);
}

}  // namespace

std::vector<std::u16string> OurObjects::All() const {
  std::vector<std::u16string> all = loaders;
  all.insert(all.end(), options.begin(), options.end());
  return all;
}

bool OurObjects::Contains(const std::u16string& guidText) const {
  for (const std::u16string& ours : All())
    if (EqualsIgnoreCase(ours, guidText))
      return true;
  return false;
}

bool IsOurObject(const std::u16string& guidText) {
  std::optional<uint32_t> type = ObjectType(guidText);
  if (!type || (*type != kWindowsBootLoaderType && *type != kDeviceOptionsType))
    return false;
  return DescribedAsOurs(guidText);
}

OurObjects FindOurObjects() {
  OurObjects found;
  std::vector<std::u16string> others;
  for (const std::u16string& name : HklmSubKeyNames(ObjectsPath())) {
    // Only GUID-named keys are objects; anything else is no business of ours.
    if (!ParseGuidText(name.c_str()))
      continue;
    if (!IsOurObject(name)) {
      if (ObjectType(name).value_or(0) == kWindowsBootLoaderType)
        others.push_back(name);
      continue;
    }
    if (ObjectType(name) == kWindowsBootLoaderType)
      found.loaders.push_back(name);
    else
      found.options.push_back(name);
  }
  for (const std::u16string& loader : others) {
    std::optional<std::u16string> options = RamdiskOptionsOf(loader);
    if (options && found.Contains(*options))
      found.suspects.push_back(loader);
  }
  return found;
}

}  // namespace lwp
