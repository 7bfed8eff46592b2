// The exit codes of the runs without windows: one for each message the windowed installer would
// have shown, so a deployment script can tell every failure apart.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lwp {

enum ExitCode : int {
  kExitSuccess = 0,
  kExitBadCommandLine = 2,
  kExitAnotherCopy = 3,
  // /install, in the order its checks run up to 20; the codes added later (21 on) are numbered
  // as they came, and run where their comments say. Each code's message is its row in
  // app/messages.h.
  kExitNoDisk = 10,
  kExitNoSystemPartition = 11,
  kExitNoBootPartition = 12,
  kExitNoSystem = 13,
  kExitNotTheSystemDrive = 14,
  kExitInsideWinPe = 15,
  kExitFreeSpaceUnknown = 16,
  kExitTooLittleSpace = 17,
  kExitDownloadFailed = 18,
  kExitInstallFailed = 19,
  kExitRestartFailed = 20,     // installed, but the restart asked for was refused
  kExitCannotStartWinPe = 21,  // checked right after 15
  kExitPackageNotSigned = 22,  // no valid statement of the publisher covers the package
  // BitLocker on the system partition, checked right after 21 (boot/volume_protection.h).
  kExitBitLockerOn = 23,             // protection on, and /suspend-bitlocker not given
  kExitBitLockerWindows7 = 24,       // protection on under Windows 7: no restart count there
  kExitBitLockerUnknown = 25,        // the partition is encrypted and its protection unknown
  kExitBitLockerSuspendFailed = 26,  // the suspension failed (the install's last change)
  // /remove.
  kExitRemoveIncomplete = 30,  // something of ours is still in the store, or a file remains
  kExitNoStore = 31,           // no boot store could be mounted
};

struct ExitCodeInfo {
  int code;
  std::u16string meaning;
};
const std::vector<ExitCodeInfo>& ExitCodeTable();

}  // namespace lwp
