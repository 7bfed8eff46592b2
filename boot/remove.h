// Undoing installs in the boot store: every object of ours goes (loaders described
// "Brackwell-WinPE" and their RAM disk options objects), their GUIDs leave the boot manager's
// lists, and the elements the installs changed get back the values recorded before the first
// one. Without a record only our objects and their GUIDs go; everything else stays as it is.
#pragma once

#include <string>
#include <vector>

#include "system/system_environment.h"

namespace lwp {

class DiskInventory;

struct RemoveOutcome {
  bool storeMounted = false;
  std::vector<std::u16string> deleted;  // objects deleted
  // One line for each thing done or left, for the console and the run log.
  std::vector<std::u16string> notes;
  // The recorded settings are back and nothing of ours is left in the store (no object, no GUID
  // in a list), written to the store's file. When false, a second removal goes on from where
  // this one stopped.
  bool complete = false;
  // Read back after the removal's writes and the store's flush, no list of the boot manager
  // (display order, one-time sequence, tools menu, default) names an object of ours. Only then
  // may the EFI boot manager files go back to Windows 7's own, which cannot start our RAM disk
  // entry: with one still listed the next start would end at an error screen.
  bool listsFree = false;
};

// Works on the store Windows uses (mounted when Windows has not), in an order that a stop at any
// point leaves a store that starts and that a second run finishes: the recorded settings and the
// lists first, the objects only once those are back (each options object before its loader,
// each object's record last), and then the store is written to its file (a failed flush leaves
// the removal incomplete). Running it again on a store with nothing of ours changes nothing.
RemoveOutcome RemoveWinPeFromStore(const SystemEnvironment& env, const DiskInventory& inventory);

}  // namespace lwp
