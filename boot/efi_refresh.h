// Replaces the EFI boot manager files on the boot partition with the WinPE package's, for
// Windows 7 on UEFI, whose own boot manager cannot start the WinPE RAM disk entry.
#pragma once

#include <string>
#include <vector>

#include "system/package_check.h"
#include "system/step_result.h"

namespace lwp {

// The callers' condition: UEFI firmware, a present boot drive, Windows 6.1.
bool ShouldRefreshEfiBootManager(char16_t bootLetter);

// Checks the package's two boot manager files (bootmgfw.efi, bootmgr.efi) against the local
// manifest and holds them (system/package_check.h), then requires each to be a PE image for the
// firmware's machine (EfiNotPeImage): a file that would leave the PC unable to start fails here.
StepResult CheckAndHoldEfiSources(HeldPackageFiles& held);

// One boot manager file being replaced: the target, the package file it gets, and what was done.
struct EfiReplacement {
  std::u16string target;
  const char16_t* source = nullptr;
  std::u16string staged() const;  // the new copy beside the target
  std::u16string backup() const;  // the original, kept beside it until the refresh is kept
  bool hadOriginal = false;
  bool replaced = false;  // the target may differ from the original: the undo puts it back
};

// The boot manager files replaced with the package's for an install that is still going on: the
// originals stay beside them until Keep(), and a refresh that goes without Keep() (the install
// failed after it) puts every original back.
class EfiRefresh {
 public:
  EfiRefresh() = default;
  EfiRefresh(const EfiRefresh&) = delete;
  EfiRefresh& operator=(const EfiRefresh&) = delete;
  ~EfiRefresh();

  // Success when all three targets were replaced; else the step that failed (drive, the check
  // of the package files, staged copy, backup or replacement) with its Windows error. The copies
  // are made from the checked files while they are held. A failure leaves every target as it was.
  StepResult Apply(char16_t bootLetter);
  // The install succeeded: the replaced files stay and the originals go.
  void Keep();

 private:
  std::vector<EfiReplacement> files_;
};

// An EfiRefresh applied and kept at once.
StepResult RefreshEfiBootManager(char16_t bootLetter);

}  // namespace lwp
