#include "app/package_places.h"

#include <string>

#include "platform/platform.h"
#include "system/package_folder.h"
#include "system/path_table.h"
#include "system/run_log.h"
#include "system/system_environment.h"

namespace lwp {

void PreparePackagePlaces() {
  // The package, its manifest and the download folder live on the running Windows's drive.
  const char16_t windowsLetter = WindowsDriveLetter();
  SetPathDrive(PathSlot::WinPeBootmgrPath, windowsLetter);
  SetPathDrive(PathSlot::WinPeBootmgfwPath, windowsLetter);
  SetPathDrive(PathSlot::LocalManifestPath, windowsLetter);
  SetPathDrive(PathSlot::DownloadFolderPath, windowsLetter);
  const char16_t* downloadFolder = PathOf(PathSlot::DownloadFolderPath);
  if (!Sys().PathFileExists(downloadFolder))
    Sys().CreateDirectory(downloadFolder);
  // The local manifest and the package files are written into X:\WINPE, and a transfer never
  // creates a folder: without this one, a machine that never had the package could never get it.
  // Only administrators may change it: what lies there is checked, deleted and booted with their
  // rights (a folder others could change is taken over or moved aside).
  const PackageFolderOutcome folder =
      SecurePackageFolder(FolderOfPackageFile(PathOf(PathSlot::LocalManifestPath)));
  // The log goes into the package folder only once that folder is safe (never through a link a
  // user planted there), and what was logged before waits for it.
  if (folder != PackageFolderOutcome::Failed)
    SetRunLogDrive(windowsLetter);
}

}  // namespace lwp
