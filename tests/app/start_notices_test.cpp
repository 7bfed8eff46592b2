// What the installs tell beyond their own entry, on whole runs: another program's one-time boot
// is named before it is replaced, fast startup earns a hint after a declined restart, and the
// Secure Boot facts reach the log.
#include <string>
#include <vector>

#include "tests/app/runner_fixture.h"

namespace lwp {
namespace {

constexpr char kLog[] = "C:\\WINPE\\localwinpe.log";
constexpr char kMemoryTest[] = "{b2721d73-1db4-4c62-bf78-c548a880142d}";
constexpr char kHint[] = "请选择“重启”，关机后再开机不会进入WINPE";

// bios-win7's real store schedules its memory test for the next start, as Windows' memory
// diagnostic does, and fast startup is on or off.
std::string Win7Patch(bool scheduledMemoryTest, int hiberboot) {
  std::string ops = "[";
  if (scheduledMemoryTest)
    ops += R"({"op": "add", "path": "/registry/-", "value": {"key":
      "BCD00000000\\Objects\\{9dea862c-5cdd-4e70-acc1-f32b344d4795}\\Elements\\24000002",
      "values": [{"name": "Element", "strings": [")" +
           std::string(kMemoryTest) + R"("]}]}},)";
  ops += R"({"op": "add", "path": "/registry/-", "value": {"key":
      "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Power",
      "values": [{"name": "HiberbootEnabled", "dword": )" +
         std::to_string(hiberboot) + "}]}}]";
  return ops;
}

TEST_F(RunnerTest, TheWindowNamesAnotherProgramsOneTimeBootAndTellsFastStartup) {
  struct Case {
    const char* name;
    bool memoryTest;
    int hiberboot;
  };
  for (const Case& c : std::vector<Case>{{"memory test scheduled, fast startup on", true, 1},
                                         {"nothing scheduled, fast startup off", false, 0}}) {
    SCOPED_TRACE(c.name);
    const std::string log = TestDir() + "/window-" + std::to_string(c.hiberboot) + ".log";
    RunResult run = Run({"bios-win7", Win7Patch(c.memoryTest, c.hiberboot)},
                        "localWinPE: click btnConfirm, click closebtn\n"
                        "TipDialog: click btnConfirm\n"
                        "TipDialog: click btnCancel\n"
                        "TipYesDialog: click btnConfirm\n",
                        {Server::Reachable, {"--copy-out", std::string(kLog) + "=" + log}});
    const std::string question = "labTip=\"请您确认:引导盘:Z:\\ 系统盘:C:\\";
    const std::string named = "另一程序设定的下次启动项“Windows Memory Diagnostic”将被替换。";
    const std::string later = "labTip=\"下次重启电脑将会自动进入WINPE系统";
    if (c.memoryTest) {
      EXPECT_TRUE(InOrder(run, {question + named + "\"", later + "。" + kHint + "\""}));
      EXPECT_NE(ReadText(log).find(std::string("install: replacing the one-time boot of another "
                                               "program: ") +
                                   kMemoryTest + " (Windows Memory Diagnostic)"),
                std::string::npos);
    } else {
      EXPECT_TRUE(InOrder(run, {question + "\"", later + "\""}));
      EXPECT_TRUE(Absent(run, "另一程序"));
      EXPECT_EQ(ReadText(log).find("another program"), std::string::npos);
    }
    EXPECT_EQ(run.status, 0) << run.Text();
  }
}

TEST_F(RunnerTest, InstallWithoutWindowsLogsTheReplacedBootTheHintAndSecureBoot) {
  const std::string log = TestDir() + "/win7.log";
  RunResult win7 =
      Run({"bios-win7", Win7Patch(true, 1)}, "",
          {Server::Reachable, {"--args", "/install", "--copy-out", std::string(kLog) + "=" + log}});
  EXPECT_EQ(win7.status, 0) << win7.Text();
  EXPECT_TRUE(InOrder(win7, {"installed: the next start", kHint}));
  const std::string text = ReadText(log);
  EXPECT_NE(
      text.find(std::string("replacing the one-time boot of another program: ") + kMemoryTest),
      std::string::npos)
      << text;
  // A BIOS PC has no firmware variables and this one no record of Secure Boot.
  EXPECT_NE(text.find("Secure Boot: unknown, 2023 certificate update: unknown"), std::string::npos)
      << text;

  // Secure Boot as the firmware says it, fast startup off, and /restart: no hint.
  const std::string uefiLog = TestDir() + "/uefi.log";
  RunResult uefi =
      Run({"uefi-dualboot", R"([{"op": "add", "path": "/system/firmwareVariables/SecureBoot",
          "value": "01"},
        {"op": "add", "path": "/registry/-", "value": {"key":
          "SYSTEM\\CurrentControlSet\\Control\\SecureBoot\\Servicing",
          "values": [{"name": "UEFICA2023Status", "string": "InProgress"}]}}])"},
          "",
          {Server::Reachable,
           {"--args", "/install /restart", "--copy-out", std::string(kLog) + "=" + uefiLog}});
  EXPECT_EQ(uefi.status, 0) << uefi.Text();
  EXPECT_TRUE(Absent(uefi, kHint));
  const std::string uefiText = ReadText(uefiLog);
  EXPECT_NE(uefiText.find("Secure Boot: on (firmware), 2023 certificate update: InProgress"),
            std::string::npos)
      << uefiText;
  EXPECT_EQ(uefiText.find("another program"), std::string::npos);
}

}  // namespace
}  // namespace lwp
