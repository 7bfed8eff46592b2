/*
 * Deletes one store object from the registry, each step running only when the one before it
 * succeeded. An object whose elements key is already gone passes the first step, so a repeated
 * call can go on with the rest.
 */
#include "boot/object_removal.h"

#include <optional>
#include <vector>

#include "boot/bcd_store.h"
#include "boot/boot_scan.h"
#include "boot/install_record.h"
#include "system/registry.h"
#include "system/registry_tree.h"
#include "text/wide.h"

namespace lwp {

namespace {

bool DeleteElements(const std::u16string& object) {
  const std::u16string elements = ElementsPath(object);
  if (!HklmKeyExists(elements))
    return true;
  Result<std::vector<std::u16string>> names = HklmAllSubKeyNames(elements);
  if (!names)
    return false;
  for (const std::u16string& name : *names)
    if (!EqualsIgnoreCase(name, element::kDescription) &&
        !HklmDeleteKeyTree(elements + u"\\" + name))
      return false;
  // `&&` keeps the elements key in place when the description cannot be deleted.
  return HklmDeleteKeyTree(ElementPath(object, element::kDescription)) &&
         bool(HklmDeleteKeyTree(elements));
}

}  // namespace

bool DeleteObjectRecordLast(const std::u16string& guidText) {
  const std::u16string object = ObjectPath(guidText);
  if (!DeleteElements(guidText))
    return false;
  Result<std::vector<std::u16string>> keys = HklmAllSubKeyNames(object);
  // A failed listing counts as success only when the object key does not exist.
  if (!keys)
    return !HklmKeyExists(object);
  for (const std::u16string& key : *keys)
    if (!EqualsIgnoreCase(key, kInstallRecordKey) && !HklmDeleteKeyTree(object + u"\\" + key))
      return false;
  return DeleteInstallRecord(guidText) && bool(HklmDeleteKeyTree(object));
}

}  // namespace lwp
