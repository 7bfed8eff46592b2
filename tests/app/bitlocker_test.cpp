// BitLocker on the system partition, through the whole program: what each state of protection
// makes of an install (with and without windows), and the removal that turns a suspension of ours
// back on. Every run's last word is also held against the model of the next start and against
// BitLocker's state after it (runner_fixture.h).
#include <string>
#include <vector>

#include "app/exit_codes.h"
#include "tests/app/runner_fixture.h"

namespace lwp {
namespace {

// C: (partition 3 of disk 0, volumes[1]) encrypted, protection on, on the shapes that have it
// there.
constexpr char kProtectC[] =
    R"({"op": "add", "path": "/disks/0/partitions/2/oem", "value": "-FVE-FS-"},
       {"op": "add", "path": "/volumes/1/bitLocker",
        "value": {"protection": "on", "protectors": ["tpm", "numericalPassword"]}})";

std::string Patch(const std::string& ops) {
  return "[" + ops + "]";
}

// What the runner said of BitLocker after the run; "" when no volume is encrypted.
std::string BitLockerAfter(const RunResult& run) {
  const std::string head = "# BitLocker: ";
  for (auto it = run.lines.rbegin(); it != run.lines.rend(); ++it)
    if (it->starts_with(head))
      return it->substr(head.size());
  return "";
}

RunOptions Args(const std::string& arguments, std::vector<std::string> more = {}) {
  std::vector<std::string> extra = {"--args", arguments};
  extra.insert(extra.end(), more.begin(), more.end());
  return {Server::Reachable, extra};
}

struct InstallCase {
  const char* name;
  MachineSpec machine;
  const char* args;
  int code;
  const char* console;
  const char* bitLocker;  // the runner's line after the run
  std::vector<std::string> more = {};
};

TEST_F(RunnerTest, AnInstallWithoutWindowsGoesByBitLockersProtection) {
  const std::vector<InstallCase> cases = {
      {"protection on, no switch: nothing changes",
       {"uefi-win11-bitlocker"},
       "/install",
       kExitBitLockerOn,
       "failed: 系统分区已启用BitLocker保护",
       "C: on"},
      {"protection on, suspended for one restart",
       {"uefi-win11-bitlocker"},
       "/install /suspend-bitlocker",
       0,
       "installed: the next start",
       "C: suspended for 1 Windows start"},
      {"device encryption waiting for activation: as without BitLocker",
       {"uefi-win11-bitlocker", Patch(R"({"op": "replace", "path": "/volumes/1/bitLocker",
                                          "value": {"protection": "off"}})")},
       "/install",
       0,
       "installed: the next start",
       "C: off"},
      {"suspended by the user already: left as it is",
       {"uefi-win11-bitlocker", Patch(R"({"op": "replace", "path": "/volumes/1/bitLocker",
                                          "value": {"protection": "suspended",
                                                    "protectors": ["tpm"]}})")},
       "/install",
       0,
       "installed: the next start",
       "C: suspended until resumed"},
      {"no BitLocker namespace, the partition unmarked: as today",
       {"uefi-win10", Patch(R"({"op": "add", "path": "/system/bitLockerNamespace",
                                "value": false})")},
       "/install",
       0,
       "installed: the next start",
       ""},
      {"no BitLocker namespace, the partition marked: nobody can tell",
       {"uefi-win11-bitlocker", Patch(R"({"op": "add", "path": "/system/bitLockerNamespace",
                                          "value": false})")},
       "/install /suspend-bitlocker",
       kExitBitLockerUnknown,
       "failed: 无法确定系统分区的BitLocker保护状态",
       "C: on"},
      {"protection on under Windows 7: no restart count",
       {"uefi-win7", Patch(kProtectC)},
       "/install /suspend-bitlocker",
       kExitBitLockerWindows7,
       "failed: 系统分区已启用BitLocker保护，Windows 7下无法安装WINPE",
       "C: on"},
      {"the suspension refused",
       {"uefi-win11-bitlocker"},
       "/install /suspend-bitlocker",
       kExitBitLockerSuspendFailed,
       "failed: 暂停BitLocker保护失败",
       "C: on",
       {"--fail-call", "SuspendVolumeProtection:1=5"}},
      // The firmware drops BootNext, which comes after the suspension: the install is taken back,
      // protection included.
      {"a failure after the suspension",
       {"uefi-dualboot", Patch(std::string(kProtectC) +
                               R"(, {"op": "add", "path": "/system/firmwareIgnoresBootNext",
                                     "value": true})")},
       "/install /suspend-bitlocker",
       19,
       "failed: 本地WINPE安装失败",
       "C: on"},
  };
  for (const InstallCase& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult run = Run(c.machine, "", Args(c.args, c.more));
    EXPECT_EQ(c.code, run.status) << run.Text();
    EXPECT_TRUE(InOrder(run, {c.console, "process ends with code " + std::to_string(c.code)}));
    EXPECT_EQ(c.bitLocker, BitLockerAfter(run)) << run.Text();
  }
}

constexpr char kConfirmAndRestart[] =
    "startup-wait: 10\n"
    "localWinPE: click btnConfirm, click closebtn\n"
    "TipDialog: click btnConfirm\n"
    "TipDialog: click btnConfirm\n";
constexpr char kDecline[] =
    "startup-wait: 10\n"
    "localWinPE: click btnConfirm, click closebtn\n"
    "TipDialog: click btnCancel\n"
    "TipYesDialog: click btnConfirm\n";
constexpr char kQuestion[] = "系统盘C:已启用BitLocker保护，是否暂停保护一次重启?";

// The window asks in the confirmation itself: yes suspends for one restart, no changes nothing.
TEST_F(RunnerTest, TheWindowAsksBeforeItSuspendsBitLocker) {
  RunResult yes = Run({"uefi-win11-bitlocker"}, kConfirmAndRestart);
  EXPECT_EQ(0, yes.status) << yes.Text();
  EXPECT_TRUE(InOrder(yes, {kQuestion, kRestartQuestionText, "machine: restarts"}));
  EXPECT_EQ("C: suspended for 1 Windows start", BitLockerAfter(yes));

  RunResult no = Run({"uefi-win11-bitlocker"}, kDecline);
  EXPECT_TRUE(InOrder(no, {kQuestion, std::string("TipYesDialog: shown")}));
  EXPECT_EQ("C: on", BitLockerAfter(no));

  // Without protection the question is as it always was.
  RunResult plain = Run({"uefi-win10"}, kConfirmAndRestart);
  EXPECT_TRUE(Absent(plain, "BitLocker保护"));
}

// Installed with the suspension and not yet restarted: /remove takes the entry away and then
// turns protection back on.
TEST_F(RunnerTest, RemoveResumesTheSuspensionOfAnInstall) {
  const std::string saved = TestDir() + "/installed.json";
  RunResult install = Run({"uefi-win11-bitlocker"}, "",
                          Args("/install /suspend-bitlocker", {"--save-machine", saved}));
  ASSERT_EQ(0, install.status) << install.Text();
  RunResult remove = Run({saved}, "", Args("/remove"));
  EXPECT_EQ(0, remove.status) << remove.Text();
  EXPECT_TRUE(InOrder(remove, {"BitLocker on C: was suspended by the install: protection resumed",
                               "removed: nothing of ours is left", "process ends with code 0"}));
  EXPECT_EQ("C: on", BitLockerAfter(remove));
}

}  // namespace
}  // namespace lwp
