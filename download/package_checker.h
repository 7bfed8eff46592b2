// The check of package files at the moment of use (system/package_check.h), against the local
// manifest: the program's PackageChecker.
#pragma once

#include "system/package_check.h"

namespace lwp {

// Reads the local manifest (the path table's LocalManifestPath, on the drive of the file checked)
// anew for every file, as a package file, and checks the file against the IMAGE in use whose PATH
// names it. An incomplete IMAGE in use fails the manifest, as it fails the download.
class ManifestPackageChecker : public PackageChecker {
 public:
  StepResult CheckAndHold(const std::vector<std::u16string>& paths,
                          HeldPackageFiles& held) override;
};

}  // namespace lwp
