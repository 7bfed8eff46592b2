// What an install tells about a package download that failed, the same in the window and on the
// command line: a file that does not fit on the drive is a lack of space, whatever the check
// before the download found, and everything else a failed download.
#pragma once

#include "system/step_result.h"

namespace lwp {

struct DownloadFailureShown {
  const char16_t* message;
  int exitCode;  // of the run without windows
};

DownloadFailureShown ShowDownloadFailure(const StepResult& downloaded);

// The same for the install after the download: a file the publisher's statement does not cover
// at the moment of use is told as such, everything else as a failed install.
DownloadFailureShown ShowInstallFailure(const StepResult& installed);

}  // namespace lwp
