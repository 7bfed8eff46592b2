// The package files a step relies on, checked right before the step uses them and held open
// until it is done.
//
// The download window checks every file, but the install runs later: a file left in part by an
// earlier failed download, one the manifest does not list, or one changed in between must never
// become the next boot. So each step that boots or copies package files first has them checked
// against the local manifest through handles opened for reading with read sharing only, and
// keeps those handles: while they are open no one can write, rename or delete the files.
//
// The check lives in the package layer, beside the manifests and CRC-32 it needs, so the boot
// steps call it directly: there is no way to run an install step with the check left out.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "package/publisher_keys.h"
#include "platform/files.h"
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

// Reads the local manifest (LocalManifestPath on the drive of the file checked)
// anew for every file, as a package file, opens each of `paths` as a package file with read
// sharing only, checks its CRC-32 through that handle against the IMAGE in use whose PATH names
// it, and adds it to `held`. An incomplete IMAGE in use fails the manifest, as it fails the
// download. The first file that fails ends the check with the step naming why (PackageManifest,
// PackageNotListed, PackageOpen, PackageRead, PackageCrc); what was added before stays held until
// `held` goes.
//
// With publisher keys pinned in the build (BuiltInPublisherKeys), the local statement beside the
// manifest is trusted first (its signature, expiry and serial), the manifest must be the bytes it
// names, and each file, through the same handle, the size and SHA-256 it names: StatementSignature
// ... StatementManifest, StatementFile otherwise (a missing or unreadable local statement is
// PackageManifest, as a missing manifest is).
StepResult CheckAndHoldPackageFiles(const std::vector<std::u16string>& paths,
                                    HeldPackageFiles& held);
// The same with the keys given: the tests' way to check against keys of their own.
StepResult CheckAndHoldPackageFiles(const std::vector<std::u16string>& paths,
                                    HeldPackageFiles& held, const PinnedKeys& keys);

}  // namespace lwp
