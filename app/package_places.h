// The places of the package on the running Windows' drive: the package paths lettered with it,
// the download folder, the package folder X:\WINPE and the run log in it. The main window and
// the runs without windows prepare them the same way, before anything is downloaded or logged.
#pragma once

#include "system/system_environment.h"

namespace lwp {

// Letters the package paths with the Windows drive, creates the download folder, makes the
// package folder safe (administrators only), and from then on writes the run log there.
void PreparePackagePlaces(const SystemEnvironment& env);

}  // namespace lwp
