// The objects of the store that this program made: Windows boot loaders and device options
// objects described "Brackwell-WinPE". Only what can be shown to be ours is ever deleted.
#pragma once

#include <string>
#include <vector>

namespace lwp {

struct OurObjects {
  std::vector<std::u16string> loaders;  // GUID texts, in enumeration order
  std::vector<std::u16string> options;
  // Loaders that boot one of our RAM disk options objects but are not described as ours (the
  // description was changed, or a write stopped half-way): not ours to delete, worth telling.
  std::vector<std::u16string> suspects;

  bool empty() const { return loaders.empty() && options.empty(); }
  std::vector<std::u16string> All() const;
  bool Contains(const std::u16string& guidText) const;  // letter case ignored
};

// Walks every object of the mounted store; nothing without one.
OurObjects FindOurObjects();

// True when the object is a loader or device options object described as ours.
bool IsOurObject(const std::u16string& guidText);

}  // namespace lwp
