// The machine shapes the fault and the kill loops run on, one line each: a new shape is one more
// line here, and each loop takes the shapes it runs on from this table.
#pragma once

#include <string>
#include <vector>

namespace lwp {

inline constexpr char kRestartQuestion[] = "是否立即重启电脑进入WINPE系统?";

struct LoopShape {
  const char* name;        // tests/machines/<name>.json
  const char* installEnd;  // what an install without failures ends with
  // The fault loop tries every call that changes the machine, and of the calls that only read
  // the first of each name and then every `faultReadStride`-th (1: every call).
  int faultReadStride;
  // The kill loop stops after every `killChangeStride`-th call that changes the machine (1: every
  // one); 0 leaves the shape out of the kill loop.
  int killChangeStride;

  bool Installs() const { return std::string(installEnd) == kRestartQuestion; }
};

inline constexpr LoopShape kLoopShapes[] = {
    // The default shape: every call is tried.
    {"uefi-win10", kRestartQuestion, 1, 5},
    {"bios-win7", kRestartQuestion, 4, 5},
    // The shape whose EFI boot manager files the install replaces: every stop is tried.
    {"uefi-win7", kRestartQuestion, 4, 1},
    {"uefi-dualboot", kRestartQuestion, 4, 0},
    // The install suspends BitLocker for one restart; its removal resumes it.
    {"uefi-win11-bitlocker", kRestartQuestion, 4, 5},
    {"winpe-two-disks", "未找到硬盘", 4, 0},
};

// The fault loop's shapes, those an install completes on (the loops over the machine an install
// left), and the kill loop's.
std::vector<LoopShape> FaultLoopShapes();
std::vector<LoopShape> InstallingLoopShapes();
std::vector<LoopShape> KillLoopShapes();

// A shape's name as a test's name: "uefi_win7".
std::string LoopShapeTestName(const LoopShape& shape);

}  // namespace lwp
