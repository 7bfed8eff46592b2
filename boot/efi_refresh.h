// Replaces the EFI boot manager files on the boot partition with the WinPE package's, for
// Windows 7 on UEFI, whose own boot manager cannot start the WinPE RAM disk entry.
//
// The boot partition is FAT32, which caches file data and directory entries alike: a power cut
// can lose anything not flushed. So no file the firmware starts is ever written in place. Each
// new file is written beside its target, flushed and read back, and only then renamed over it
// with write-through; the volume is flushed after each group. The primary boot manager
// (Bootmgfw.efi with Bootmgr.efi) and the fallback path (Bootx64.EFI) are replaced in separate
// flushed steps, so at every instant each path the firmware tries holds a whole boot manager.
// The originals are kept beside their targets on the boot partition ("Bootmgfw.efi.lwporiginal"
// and so on) for the remove to put back, where moving the package folder aside cannot take them;
// beside them a placed list ("Bootmgfw.efi.lwpplaced": size and CRC-32 a line) names every
// package boot manager put on the target, so that a later refresh with another package never
// takes the first package's file for the original. Originals that earlier versions kept in the
// package folder ("X:\WINPE\original-Bootmgfw.efi"...) are still found there, and the next
// refresh moves them. What a stopped run left beside the targets is recovered by its content at
// the next refresh or restore.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "package/package_check.h"
#include "system/step_result.h"
#include "system/system_environment.h"

namespace lwp {

struct EfiTarget;  // one of the boot manager files replaced (efi_refresh.cpp)

// The callers' condition: UEFI firmware, a present boot drive, Windows 6.1.
bool ShouldRefreshEfiBootManager(const SystemEnvironment& env, char16_t bootLetter);

// Checks the package's two boot manager files (bootmgfw.efi, bootmgr.efi) against the local
// manifest and holds them (package/package_check.h), then requires each to be a PE image for the
// firmware's machine (EfiNotPeImage): a file that would leave the PC unable to start fails here.
StepResult CheckAndHoldEfiSources(const PackagePaths& packages, HeldPackageFiles& held);

// The boot manager files replaced with the package's for an install that is still going on: a
// refresh that goes without Keep() (the install failed after it) puts back every file it changed.
class EfiRefresh {
 public:
  explicit EfiRefresh(const PackagePaths& packages) : packages_(packages) {}
  EfiRefresh(const EfiRefresh&) = delete;
  EfiRefresh& operator=(const EfiRefresh&) = delete;
  ~EfiRefresh();

  // Success when all three targets hold the package's files (those that already did are left
  // alone); else the step that failed (drive, the check of the package files, backup, staged
  // copy, read-back, replacement, flush) with its Windows error, every changed target put back.
  // Leftovers of a stopped earlier run are recovered first. The copies are made from the checked
  // files while they are held.
  StepResult Apply(char16_t bootLetter);
  // The install succeeded: the replaced files stay (their originals stay in the package folder).
  void Keep();

 private:
  struct Replaced {
    std::u16string target;
    std::optional<std::string> original;  // none: there was no file
    uint32_t attributes = 0;              // the original's read-only, hidden and system
  };
  void Undo();
  // Adds `bytes` to the target's placed list, on the disk; a list this made goes at the undo.
  StepResult ListPlaced(const EfiTarget& t, const std::string& bytes,
                        const std::optional<std::string>& before);

  PackagePaths packages_;
  char16_t letter_ = 0;
  std::vector<Replaced> replaced_;
  std::vector<std::pair<std::u16string, std::string>> newBackups_;  // path, bytes
  // Placed lists this refresh made, with what their targets held before (none: missing).
  std::vector<std::pair<std::u16string, std::optional<std::string>>> newPlaced_;
};

// An EfiRefresh applied and kept at once.
StepResult RefreshEfiBootManager(const PackagePaths& packages, char16_t bootLetter);

// What a refresh or a restore stopped halfway left beside the targets, settled by content: a
// staged copy beside a target that is there goes (the target is whole: it only ever changes by
// rename); a target that is missing gets its staged copy when that is the package's checked file
// or the kept original, else the kept original. A half-written backup goes. `package` holds the
// checked package files' bytes by source path, when the caller holds them.
StepResult RecoverEfiLeftovers(const PackagePaths& packages, char16_t bootLetter,
                               const std::vector<std::pair<std::u16string, std::string>>& package);

// For the remove: every target whose original is kept gets it back (in the same flushed steps
// as the refresh), then the kept copy goes, and the placed list once its target holds no
// package's boot manager. A target that holds a package's boot manager with no original kept
// leaves the restore incomplete. One note a thing done or left.
struct EfiRestoreOutcome {
  std::vector<std::u16string> notes;
  bool complete = true;  // every kept original is back and its copy gone
};
EfiRestoreOutcome RestoreEfiOriginals(const PackagePaths& packages, char16_t bootLetter);

// Whether a refresh left anything for a restore: a kept original or a placed list.
bool EfiRefreshLeftFiles(const PackagePaths& packages, char16_t bootLetter);

}  // namespace lwp
