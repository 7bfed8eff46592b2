// The package's WinPE is 64-bit x86: a PC whose firmware or processor cannot start it is told so
// before anything is downloaded or written, with the window and without; every other PC goes on
// to the next check.
#include <string>
#include <vector>

#include "tests/app/runner_fixture.h"
#include "tests/support/machine.h"

namespace lwp {
namespace {

constexpr char kMessage[] = "此电脑无法启动64位WINPE";
constexpr char kLog[] = "C:\\WINPE\\localwinpe.log";
constexpr char kWim[] = "C:\\WINPE\\WINPE.WIM";

struct Shape {
  const char* name;
  MachineSpec machine;
  const char* store;    // the machine's system store, as the runner copies it out
  const char* fixture;  // the store file the machine starts from
  const char* reason;   // the log's reason for a refusal; nullptr: the PC can start the WinPE
};

const char kUefiStore[] =
    "\\\\?\\Volume{683447c1-0cc8-4f11-9d4e-abbd1fcfb980}\\EFI\\Microsoft\\Boot\\BCD";
const char kUefiWin7Store[] =
    "\\\\?\\Volume{422acab5-9248-4974-bf41-6c30f1f0742a}\\EFI\\Microsoft\\Boot\\BCD";
const char kBiosStore[] = "\\\\?\\Volume{00d9f4ad-53a2-42b6-b3f5-f28807f0cbd4}\\Boot\\BCD";

std::string System(const std::string& field, const std::string& value) {
  return R"([{"op": "add", "path": "/system/)" + field + R"(", "value": )" + value + "}]";
}

const std::vector<Shape>& Shapes() {
  static const std::vector<Shape> shapes = {
      {"an ARM64 PC, the program emulated",
       {"uefi-win10", System("machine", R"("arm64")")},
       kUefiStore,
       "bcd/uefi-system.BCD",
       "machine check: Windows runs on a processor other than x86"},
      {"32-bit Windows 7 started by UEFI",
       {"uefi-win7", System("machine", R"("x86")")},
       kUefiWin7Store,
       "bcd/uefi-system.BCD",
       "machine check: 32-bit UEFI firmware"},
      {"32-bit Windows on BIOS, a processor without 64-bit mode",
       {"bios-win7", System("longMode", "false")},
       kBiosStore,
       "bcd/bios-win7.BCD",
       "machine check: processor without 64-bit mode"},
      {"x64 Windows on UEFI", {"uefi-win10"}, kUefiStore, "bcd/uefi-system.BCD", nullptr},
      {"x64 Windows on BIOS",
       {"bios-win7", System("machine", R"("x64")")},
       kBiosStore,
       "bcd/bios-win7.BCD",
       nullptr},
      {"32-bit Windows on BIOS, a processor with 64-bit mode",
       {"bios-win7"},
       kBiosStore,
       "bcd/bios-win7.BCD",
       nullptr},
  };
  return shapes;
}

// Less than 1 GiB free on C: (the second volume of every shape): a PC that passes the machine
// check stops at the next check, with nothing downloaded either.
MachineSpec WithTooLittleSpace(MachineSpec machine) {
  machine.patch.pop_back();  // the list's "]"
  machine.patch += std::string(machine.patch.size() > 1 ? "," : "") +
                   R"({"op": "replace", "path": "/volumes/1/freeBytes", "value": 1073741823}])";
  return machine;
}

// What every refused run leaves: the store exactly as the machine started with it, and no
// package file.
void ExpectUntouched(const RunResult& run, const Shape& shape, const std::string& storeCopy) {
  EXPECT_EQ(HiveLines(FixturePath(shape.fixture)), HiveLines(storeCopy));
  EXPECT_TRUE(InOrder(run, {"# could not copy " + std::string(kWim)}));
  EXPECT_TRUE(Absent(run, "TIPDOWN"));
  EXPECT_TRUE(Absent(run, "restart"));
}

TEST_F(RunnerTest, AnInstallWithoutWindowsRefusesAPcThatCannotStartTheWinPe) {
  for (const Shape& shape : Shapes()) {
    SCOPED_TRACE(shape.name);
    const std::string log = TestDir() + "/log.txt";
    const std::string storeCopy = TestDir() + "/store.BCD";
    const MachineSpec machine = shape.reason ? shape.machine : WithTooLittleSpace(shape.machine);
    RunResult run = Run(machine, "",
                        {Server::Reachable,
                         {"--args", "/install", "--copy-out", std::string(kLog) + "=" + log,
                          "--copy-out", std::string(shape.store) + "=" + storeCopy, "--copy-out",
                          std::string(kWim) + "=" + TestDir() + "/wim"}});
    if (!shape.reason) {
      EXPECT_EQ(17, run.status) << run.Text();
      EXPECT_TRUE(Absent(run, kMessage));
      continue;
    }
    EXPECT_EQ(21, run.status) << run.Text();
    EXPECT_TRUE(InOrder(run, {std::string("console \"failed: ") + kMessage + " - " + shape.reason,
                              "process ends with code 21"}));
    ExpectUntouched(run, shape, storeCopy);
    const std::string text = ReadText(log);
    EXPECT_NE(std::string::npos, text.find(shape.reason)) << text;
    EXPECT_NE(std::string::npos, text.find("exit code 21")) << text;
  }
}

TEST_F(RunnerTest, TheWindowTellsAPcThatCannotStartTheWinPeBeforeItAsks) {
  for (const Shape& shape : Shapes()) {
    if (!shape.reason)
      continue;  // the full installs of the other scenarios run on those
    SCOPED_TRACE(shape.name);
    const std::string storeCopy = TestDir() + "/store.BCD";
    RunResult run = Run(shape.machine,
                        "localWinPE: click btnConfirm, click closebtn\n"
                        "TipYesDialog: click btnConfirm\n",
                        {Server::Reachable,
                         {"--copy-out", std::string(shape.store) + "=" + storeCopy, "--copy-out",
                          std::string(kWim) + "=" + TestDir() + "/wim"}});
    EXPECT_TRUE(InOrder(run, {"labTip=\"" + std::string(kMessage) + "\"", "TipYesDialog: result 0",
                              "process ends with code 0"}));
    EXPECT_TRUE(Absent(run, "TipDialog: shown"));  // no question
    ExpectUntouched(run, shape, storeCopy);
  }
}

}  // namespace
}  // namespace lwp
