#include "app/package_places.h"

#include <string>

#include "platform/platform.h"
#include "system/package_folder.h"
#include "system/run_log.h"
#include "system/system_environment.h"

namespace lwp {

namespace {

// The download folder, level by level below the drive's root: each made for administrators only,
// or used when it already is one. The program works without it, so a level that belongs to
// someone else (a user's folder, a junction leading elsewhere) is left as it is and the folder is
// not made: never created through a link, never taken from its owner.
void PrepareDownloadFolder(const std::u16string& folder) {
  for (size_t cut = folder.find(u'\\', 3);; cut = folder.find(u'\\', cut + 1)) {
    const std::u16string level = folder.substr(0, cut);
    if (KeepOrMakeFolder(level) == PackageFolderOutcome::Failed) {
      LogLine(u"download folder: " + level + u" is not a folder of administrators, left alone");
      return;
    }
    if (cut == std::u16string::npos)
      return;
  }
}

}  // namespace

void PreparePackagePlaces(const SystemEnvironment& env) {
  // The package, its manifest and the download folder live on the running Windows's drive.
  const PackagePaths packages = env.packages();
  PrepareDownloadFolder(packages.downloadFolder);
  // The local manifest and the package files are written into X:\WINPE, and a transfer never
  // creates a folder: without this one, a machine that never had the package could never get it.
  // Only administrators may change it: what lies there is checked, deleted and booted with their
  // rights (a folder others could change is moved aside with all it holds).
  const std::u16string packageFolder = FolderOfPackageFile(packages.localManifest);
  // A folder moved aside is logged by SecurePackageFolder, with why and where it went.
  const PackageFolderOutcome folder = SecurePackageFolder(packageFolder);
  // The log goes into the package folder only once that folder is safe (never through a link a
  // user planted there), and what was logged before waits for it.
  if (folder != PackageFolderOutcome::Failed)
    SetRunLogDrive(env.windowsDrive);
}

}  // namespace lwp
