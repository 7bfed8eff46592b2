// The objects of the store that this program made: Windows boot loaders and device options
// objects described "Brackwell-WinPE", and what a stopped install or removal left of them, known
// by our installation record. Only what can be shown to be ours is ever deleted.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace lwp {

struct OurObjects {
  std::vector<std::u16string> loaders;  // GUID texts, in enumeration order
  std::vector<std::u16string> options;
  // Loaders that boot one of our RAM disk options objects but are not described as ours (the
  // description was changed, or a write stopped half-way): not ours to delete, worth telling.
  std::vector<std::u16string> suspects;
  // What a stopped install or an interrupted removal left of our objects: keys holding our
  // installation record (written into a new loader's key before anything else of it), the
  // options objects such a record names, keys without a single element that a loader of ours
  // names as its RAM disk's options, and object keys left with nothing at all in them. Listed
  // options first. Not whole entries; a removal finishes them off.
  std::vector<std::u16string> remnants;

  // Every read of the walk answered: when false, a key or value could not be read and the lists
  // above may be short or wrong. Nothing is to be deleted on their word then.
  bool whole = true;

  bool empty() const { return loaders.empty() && options.empty() && remnants.empty(); }
  std::vector<std::u16string> All() const;
  bool Contains(const std::u16string& guidText) const;  // letter case ignored
};

// Walks every object of the mounted store; nothing without one.
OurObjects FindOurObjects();

// The options object a loader's RAM disk device names, as GUID text; none for another device.
// `unreadable`, when given, tells a none that rests on a device element that could not be read.
std::optional<std::u16string> RamdiskOptionsOf(const std::u16string& loader,
                                               bool* unreadable = nullptr);

// True when the object is a loader or device options object described as ours.
bool IsOurObject(const std::u16string& guidText);

}  // namespace lwp
