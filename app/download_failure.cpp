#include "app/download_failure.h"

#include "app/exit_codes.h"

namespace lwp {

DownloadFailureShown ShowDownloadFailure(const StepResult& downloaded) {
  switch (downloaded.step()) {
    case Step::DownloadNoRoom:
      return {kTooLittleSpaceMessage, kExitTooLittleSpace};
    case Step::DownloadFreeSpace:
      return {kFreeSpaceUnknownMessage, kExitFreeSpaceUnknown};
    default:
      return {kDownloadFailedMessage, kExitDownloadFailed};
  }
}

}  // namespace lwp
