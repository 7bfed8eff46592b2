// The package files a step relies on, checked right before the step uses them and held open
// until it is done.
//
// The download window checks every file, but the install runs later: a file left in part by an
// earlier failed download, one the manifest does not list, or one changed in between must never
// become the next boot. So each step that boots or copies package files first has them checked
// against the local manifest through handles opened for reading with read sharing only, and
// keeps those handles: while they are open no one can write, rename or delete the files.
//
// Reading manifests and CRC-32 belong to the download layer, above this one; the boot steps reach
// them through the checker the program sets up at start-up, as they reach the platform.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "system/step_result.h"

namespace lwp {

// Package files that passed their check, each with the handle it was checked through.
class HeldPackageFiles {
 public:
  void Add(std::u16string path, std::unique_ptr<Handle> handle);
  // The handle a file was checked through (paths compared ignoring case, as Windows
  // does); null when it is not held.
  Handle* Find(const std::u16string& path) const;
  size_t size() const { return files_.size(); }

 private:
  std::vector<std::pair<std::u16string, std::unique_ptr<Handle>>> files_;
};

class PackageChecker {
 public:
  virtual ~PackageChecker() = default;
  // Reads the local manifest, opens each of `paths` as a package file with read sharing only,
  // checks its CRC-32 through that handle against the entry in use listing it, and adds it to
  // `held`. The first file that fails ends the check with the step naming why (PackageManifest,
  // PackageNotListed, PackageOpen, PackageRead, PackageCrc); what was added before stays held
  // until `held` goes.
  virtual StepResult CheckAndHold(const std::vector<std::u16string>& paths,
                                  HeldPackageFiles& held) = 0;
};

// The checker of this process; null for none. Set once by the entry (or a test) before any
// install step runs; `checker` must outlive every use.
void SetPackageChecker(PackageChecker* checker);

// The set checker's CheckAndHold; PackageNoChecker when none is set, so that nothing unchecked is
// ever booted.
StepResult CheckAndHoldPackageFiles(const std::vector<std::u16string>& paths,
                                    HeldPackageFiles& held);

// Sets a checker for a scope and puts the one before back at its end (tests).
class ScopedPackageChecker {
 public:
  explicit ScopedPackageChecker(PackageChecker& checker);
  ~ScopedPackageChecker();
  ScopedPackageChecker(const ScopedPackageChecker&) = delete;
  ScopedPackageChecker& operator=(const ScopedPackageChecker&) = delete;

 private:
  PackageChecker* before_;
};

}  // namespace lwp
