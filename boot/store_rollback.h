// Taking back a change to the boot store that did not complete. An install that fails after it
// began changing the store must leave it as it found it: the user is told it failed, and the next
// start must be what it was.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "boot/install_record.h"

namespace lwp {

// What the mounted store held before a change: every element an install may change (the boot
// manager's lists, default, timeout and menu switch, the menu policies of listed objects) and the
// names of every object.
struct StoreCheckpoint {
  StoreBefore elements;
  std::vector<std::u16string> objects;  // key names under Objects, as enumerated
};

// None when the store is not mounted or an element could not be read: a change whose way back
// cannot be known is not to be begun.
std::optional<StoreCheckpoint> TakeStoreCheckpoint();

// Puts the store back as the checkpoint found it: first the boot manager's lists and settings
// (so that nothing names an object about to go), then every object that was not there, then the
// keys made only to hold an element. Goes on past a failing step; true when everything is back.
bool RollBackStore(const StoreCheckpoint& checkpoint);

}  // namespace lwp
