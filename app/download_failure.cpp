/*
 * Maps the step at which a download or install failed to a message and exit code. Both functions
 * first ask whether the step is a refusal of the publisher's statement, which gets the same answer
 * in either phase, and only then fall back to their own codes.
 */
#include "app/download_failure.h"

#include "app/exit_codes.h"
#include "app/install_checks.h"

namespace lwp {

namespace {

bool IsStatementRefusal(Step step) {
  switch (step) {
    case Step::StatementMissing:
    case Step::StatementSignature:
    case Step::StatementFormat:
    case Step::StatementRetiredKey:
    case Step::StatementExpired:
    case Step::StatementRollback:
    case Step::StatementManifest:
    case Step::StatementFile:
      return true;
    default:
      return false;
  }
}

}  // namespace

DownloadFailureShown ShowInstallFailure(const StepResult& installed) {
  if (IsStatementRefusal(installed.step()))
    return {kPackageNotSignedMessage, kExitPackageNotSigned};
  return {kInstallFailedMessage, kExitInstallFailed};
}

DownloadFailureShown ShowDownloadFailure(const StepResult& downloaded) {
  if (IsStatementRefusal(downloaded.step()))
    return {kPackageNotSignedMessage, kExitPackageNotSigned};
  switch (downloaded.step()) {
    case Step::DownloadNoRoom:
      return {kTooLittleSpaceMessage, kExitTooLittleSpace};
    case Step::DownloadFreeSpace:
      return {kFreeSpaceUnknownMessage, kExitFreeSpaceUnknown};
    // Success is not tested for, so callers pass only failed results; any step not named above
    // lands here.
    default:
      return {kDownloadFailedMessage, kExitDownloadFailed};
  }
}

}  // namespace lwp
