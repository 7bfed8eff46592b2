// The runs without windows through the runner: an install that asks nothing ends with one code
// per failing step, a remove gives the store back as it was, and both leave a log.
#include <string>
#include <vector>

#include "tests/app/runner_fixture.h"

namespace lwp {
namespace {

constexpr char kUefiStore[] =
    "\\\\?\\Volume{683447c1-0cc8-4f11-9d4e-abbd1fcfb980}\\EFI\\Microsoft\\Boot\\BCD";
constexpr char kLog[] = "C:\\WINPE\\localwinpe.log";

RunOptions Args(const std::string& arguments, std::vector<std::string> more = {},
                Server server = Server::Reachable) {
  std::vector<std::string> extra = {"--args", arguments};
  extra.insert(extra.end(), more.begin(), more.end());
  return {server, extra};
}

struct CodeCase {
  const char* name;
  MachineSpec machine;
  int code;
  const char* console;
  Server server = Server::Reachable;
  const char* logged = nullptr;  // more the log must tell
};

// Every failure of the windowed install has its own code; no question is asked and the store
// stays as it was.
TEST_F(RunnerTest, AnInstallWithoutWindowsEndsWithTheCodeOfItsFailingStep) {
  const std::vector<CodeCase> cases = {
      {"windows volume on no disk",
       {"uefi-win10", R"([{"op": "remove", "path": "/volumes/1/disk"},
                          {"op": "remove", "path": "/volumes/1/partition"}])"},
       10,
       "failed: 未找到硬盘"},
      {"no boot candidate",
       {"uefi-win10",
        R"([{"op": "replace", "path": "/disks/0/partitions/0/type", "value": "basic"}])"},
       11,
       "failed: 未找到系统分区"},
      {"product name unreadable",
       {"uefi-win10", R"([{"op": "remove", "path": "/registry/0/values/0"}])"},
       13,
       "failed: 系统分区下未找到操作系统"},
      {"inside WinPE",
       {"uefi-win10", R"([{"op": "replace", "path": "/registry/1/values/0/string",
                           "value": " NOEXECUTE=OPTIN MININT"}])"},
       15,
       "failed: 建议您在Windows模式下运行"},
      {"free space unreadable",
       {"uefi-win10",
        R"([{"op": "add", "path": "/volumes/1/failing", "value": {"GetDiskFreeSpaceEx": 21}}])"},
       16,
       "failed: 获取安装分区信息失败"},
      {"one byte less than 1 GiB free",
       {"uefi-win10",
        R"([{"op": "replace", "path": "/volumes/1/freeBytes", "value": 1073741823}])"},
       17,
       "failed: 安装分区空闲空间必须大于1GB"},
      {"more than 1 GiB free, but not room for the package",
       {"uefi-win10",
        R"([{"op": "replace", "path": "/volumes/1/freeBytes", "value": 1073745920}])"},
       17,
       "failed: 安装分区空闲空间必须大于1GB - download: no room on the drive",
       Server::Reachable,
       "bytes free, 1073741824 of them kept free"},
      // Found by the start-up task, whose download of the local manifest did not fit: the run
      // asks the task and tells the space, not a download without a manifest.
      {"not even room for the local manifest",
       {"uefi-win10", R"([{"op": "replace", "path": "/volumes/1/freeBytes", "value": )" +
                          std::to_string((uint64_t{1} << 30) + PublishedLocalManifest().size()) +
                          "}]"},
       17,
       "failed: 安装分区空闲空间必须大于1GB - download: no room on the drive",
       Server::Reachable,
       "no room for https://winpe.brackwell.com/Brackwell/winpe/files/localwinpe.xml"},
      {"the package server cannot be reached",
       {"uefi-win10"},
       18,
       "failed: WINPE下载失败",
       Server::Unreachable},
      {"no store to write the entry into",
       {"uefi-win10", R"([{"op": "remove", "path": "/hives"},
                          {"op": "remove", "path": "/volumes/0/files/0"}])"},
       19,
       "failed: 本地WINPE安装失败"},
  };
  for (const CodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string log = TestDir() + "/log.txt";
    RunResult run = Run(c.machine, "",
                        Args("/install", {"--copy-out", std::string(kLog) + "=" + log}, c.server));
    EXPECT_EQ(c.code, run.status) << run.Text();
    EXPECT_TRUE(InOrder(run, {c.console, "process ends with code " + std::to_string(c.code)}));
    EXPECT_TRUE(Absent(run, "shown"));  // not one window
    EXPECT_TRUE(Absent(run, "restart"));
    // The log tells the same, with the exit code.
    std::string text = ReadText(log);
    EXPECT_NE(std::string::npos, text.find("started (/install)")) << text;
    EXPECT_NE(std::string::npos, text.find(c.console + std::string("failed: ").size()));
    EXPECT_NE(std::string::npos, text.find("exit code " + std::to_string(c.code)));
    if (c.logged) {
      EXPECT_NE(std::string::npos, text.find(c.logged)) << text;
    }
  }
}

// The one-line deployment: install and restart, then undo it all on the installed machine, once
// stopped half-way and then again.
TEST_F(RunnerTest, InstallWithoutWindowsThenRemoveGivesTheStoreBack) {
  const std::string original = TestDir() + "/original.BCD";
  RunResult untouched =
      Run({"uefi-win10"}, "",
          Args("/remove", {"--copy-out", std::string(kUefiStore) + "=" + original}));
  EXPECT_EQ(0, untouched.status) << untouched.Text();

  const std::string installed = TestDir() + "/installed.BCD";
  const std::string log = TestDir() + "/install.log";
  RunResult install =
      Run({"uefi-win10"}, "",
          Args("/install /restart", {"--copy-out", std::string(kUefiStore) + "=" + installed,
                                     "--copy-out", std::string(kLog) + "=" + log}));
  EXPECT_EQ(0, install.status) << install.Text();
  // The console shows each file, its progress with its bytes, speed and time left, and its check,
  // as the window would.
  EXPECT_TRUE(InOrder(
      install, {"console \"package file: WinPE", "console \"正在下载 WinPE",
                "console \"正在下载 WinPE 系统镜像(100%) 请稍后...  已下载 3.0 MB / 3.0 MB  速度 ",
                "console \"正在效验 ", "installed: the next start", "restarting now",
                "process ends with code 0"}));
  std::string text = ReadText(log);
  for (const char* step : {"localwinpe 1.0.0.0 started (/install /restart)", "firmware UEFI",
                           "disk: HD0:", "system partition: 3:", "boot partition: 1:",
                           "free space: ok", "record of the store before the install: ok",
                           "copy of the store to C:\\WINPE\\BCD.before: ok", "boot entry",
                           "installation record in {", "exit code 0"})
    EXPECT_NE(std::string::npos, text.find(step)) << step << "\n" << text;

  // The same machine after the install: its store is the installed one, the package is in
  // place, and a download the user stopped left its partial file.
  auto afterInstall = [](const std::string& store) {
    return R"([{"op": "replace", "path": "/volumes/0/files/0", "value":
      {"path": "\\EFI\\Microsoft\\Boot\\BCD", "base64": ")" +
           Base64(ReadText(store)) + R"("}},
    )" + PackageFolderOp() +
           R"(,
    {"op": "add", "path": "/volumes/1/files/-", "value":
      {"path": "\\WINPE\\WINPE.WIM", "text": "image"}},
    {"op": "add", "path": "/volumes/1/files/-", "value":
      {"path": "\\WINPE\\BOOT.SDI.part", "text": "half an SDI"}}])";
  };
  // A remove stopped half-way (the boot sequence's key cannot be deleted): the objects and the
  // package files stay, the code says something is left.
  const std::string stopped = TestDir() + "/stopped.BCD";
  RunResult stop = Run({"uefi-win10", afterInstall(installed)}, "",
                       Args("/remove", {"--copy-out", std::string(kUefiStore) + "=" + stopped,
                                        "--fail-call", "NtDeleteKey:1=5"}));
  EXPECT_EQ(30, stop.status) << stop.Text();
  EXPECT_TRUE(InOrder(stop, {"our objects are kept", "package files kept: the boot store",
                             "run /remove again", "process ends with code 30"}));
  EXPECT_TRUE(Absent(stop, "console \"deleted"));

  // Run again on what it left, it finishes.
  const std::string removed = TestDir() + "/removed.BCD";
  RunResult remove = Run({"uefi-win10", afterInstall(stopped)}, "",
                         Args("/remove", {"--copy-out", std::string(kUefiStore) + "=" + removed}));
  EXPECT_EQ(0, remove.status) << remove.Text();
  EXPECT_TRUE(InOrder(remove, {"console \"deleted {", "console \"deleted {",
                               "console \"deleted C:\\WINPE\\WINPE.WIM\"",
                               "console \"deleted C:\\WINPE\\BOOT.SDI.part\"",
                               "removed: nothing of ours is left", "process ends with code 0"}));
  const std::vector<std::string> before = HiveLines(original);
  EXPECT_FALSE(before.empty());
  EXPECT_EQ(before, HiveLines(removed));
  EXPECT_NE(before, HiveLines(installed));
  EXPECT_NE(before, HiveLines(stopped));
}

// Where the security policy gives what administrators make to their own account ("Object
// creator"), an install completes all the same: every file it downloads is the administrators'
// and passes its checks. A partial download a user planted is refused, logged and never resumed.
TEST_F(RunnerTest, AnInstallCompletesWhereNewFilesBelongToTheirCreator) {
  const std::string log = TestDir() + "/install.log";
  RunResult install =
      Run({"uefi-win10", R"([{"op": "add", "path": "/system/defaultOwner", "value": "creator"},
                         )" + PackageFolderOp() +
                             R"(,
                         {"op": "add", "path": "/volumes/1/files/-", "value":
                          {"path": "\\WINPE\\WINPE.WIM.part", "text": "chosen prefix",
                           "owner": "user"}}])"},
          "", Args("/install", {"--copy-out", std::string(kLog) + "=" + log}));
  EXPECT_EQ(0, install.status) << install.Text();
  EXPECT_TRUE(InOrder(install, {"installed: the next start", "process ends with code 0"}));
  std::string text = ReadText(log);
  for (const char* step : {"package file C:\\WINPE\\WINPE.WIM.part refused (owned by "
                           "S-1-5-21-1004336348-1177238915-682003330-1002): removed",
                           "check of the package files: ok",
                           "copy of the store to C:\\WINPE\\BCD.before: ok", "exit code 0"})
    EXPECT_NE(std::string::npos, text.find(step)) << step << "\n" << text;
  EXPECT_EQ(std::string::npos, text.find("localwinpe.xml refused")) << text;
}

TEST_F(RunnerTest, OnlyOneCopyRunsWithWindowsOrWithout) {
  for (const char* other : {"another-copy: starting\n", "another-copy: window\n"}) {
    SCOPED_TRACE(other);
    RunResult run = Run({"uefi-win10"}, other, Args("/remove"));
    EXPECT_EQ(3, run.status);
    EXPECT_TRUE(InOrder(run, {"console \"localwinpe: another copy is running\""}));
    EXPECT_TRUE(Absent(run, "restored"));
  }
}

TEST_F(RunnerTest, ABadCommandLinePrintsTheUsage) {
  RunResult bad = Run({"uefi-win10"}, "", Args("/restart"));
  EXPECT_EQ(2, bad.status);
  EXPECT_TRUE(InOrder(bad, {"/restart goes with /install", "localwinpe.exe /install [/restart]"}));
  RunResult usage = Run({"uefi-win10"}, "", Args("/?"));
  EXPECT_EQ(0, usage.status);
  EXPECT_TRUE(InOrder(usage, {"/remove [/keep-files]", "19  本地WINPE安装失败"}));
}

}  // namespace
}  // namespace lwp
