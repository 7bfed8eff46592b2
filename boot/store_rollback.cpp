/*
 * Captures the boot store before a change and undoes the change from that capture. Rolling back
 * compares the checkpoint's element states and object names with the live store and acts only on
 * differences. A failed step lowers the result but does not stop the later ones.
 */
#include "boot/store_rollback.h"

#include "boot/bcd_store.h"
#include "system/registry_tree.h"
#include "text/wide.h"

namespace lwp {

namespace {

// A name differing only in case counts as listed, so its object survives the rollback.
bool Listed(const std::vector<std::u16string>& names, const std::u16string& name) {
  for (const std::u16string& n : names)
    if (EqualsIgnoreCase(n, name))
      return true;
  return false;
}

}  // namespace

std::optional<StoreCheckpoint> TakeStoreCheckpoint() {
  if (!IsStoreMounted())
    return std::nullopt;
  std::optional<StoreBefore> elements = CaptureStoreBefore();
  if (!elements)
    return std::nullopt;
  // The way back deletes every object not named here: a list cut short would delete Windows'
  // own loaders with ours.
  Result<std::vector<std::u16string>> objects = HklmAllSubKeyNames(ObjectsPath());
  if (!objects)
    return std::nullopt;
  return StoreCheckpoint{std::move(*elements), std::move(*objects)};
}

bool RollBackStore(const StoreCheckpoint& checkpoint) {
  bool ok = true;
  for (const ElementBefore& element : checkpoint.elements.elements)
    if (HklmQueryValueState(ElementPath(element.object, element.element.c_str()), u"Element") !=
        element.state)
      ok &= RestoreElement(element.object, element);
  // Without a fresh list of names no object is deleted, and the rollback reports failure.
  if (Result<std::vector<std::u16string>> now = HklmAllSubKeyNames(ObjectsPath())) {
    for (const std::u16string& object : *now)
      if (!Listed(checkpoint.objects, object))
        ok &= bool(HklmDeleteKeyTree(ObjectPath(object)));
  } else {
    ok = false;
  }
  // The &= does not short-circuit, so this cleanup runs even after earlier failures.
  ok &= RemoveEmptyCreatedKeys(checkpoint.elements).empty();
  return ok;
}

}  // namespace lwp
