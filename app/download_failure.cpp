#include "app/download_failure.h"

#include "app/exit_codes.h"
#include "app/install_checks.h"

namespace lwp {

DownloadFailureShown ShowDownloadFailure(const StepResult& downloaded) {
  switch (downloaded.step()) {
    case Step::DownloadNoRoom:
      return {TooLittleSpaceMessage(), kExitTooLittleSpace};
    case Step::DownloadFreeSpace:
      return {kFreeSpaceUnknownMessage, kExitFreeSpaceUnknown};
    default:
      return {kDownloadFailedMessage, kExitDownloadFailed};
  }
}

}  // namespace lwp
