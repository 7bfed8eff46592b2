// The whole program, run by localwinpe-sim as a child process on a described machine, with a
// scripted user and the real package server: what the user sees, in order, and what the machine
// is left with.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "download/manifest_refresh.h"
#include "platform/win_types.h"
#include "tests/app/runner_fixture.h"
#include "tests/support/bcd_store_file.h"
#include "tests/support/store_reader.h"

namespace lwp {
namespace {

// The user who clicks "确定", dismisses the message it gets and closes the program.
constexpr char kClickAndDismiss[] =
    "localWinPE: click btnConfirm, click closebtn\n"
    "TipYesDialog: click btnConfirm\n";
// The same user, who also confirms the question.
constexpr char kConfirmAndDismiss[] =
    "localWinPE: click btnConfirm, click closebtn\n"
    "TipDialog: click btnConfirm\n"
    "TipYesDialog: click btnConfirm\n";

constexpr char kUefiStore[] =
    "\\\\?\\Volume{683447c1-0cc8-4f11-9d4e-abbd1fcfb980}\\EFI\\Microsoft\\Boot\\BCD";
constexpr char kBiosStore[] = "\\\\?\\Volume{00d9f4ad-53a2-42b6-b3f5-f28807f0cbd4}\\Boot\\BCD";
constexpr char kUefiWin7Store[] =
    "\\\\?\\Volume{422acab5-9248-4974-bf41-6c30f1f0742a}\\EFI\\Microsoft\\Boot\\BCD";
constexpr char16_t kBootManager[] = u"{9dea862c-5cdd-4e70-acc1-f32b344d4795}";

// Windows 10 started from a WinPE on X: of the same disk: the disk's Windows partition is C:.
constexpr char kWinPeOnDiskPatch[] = R"([
  {"op": "replace", "path": "/system/systemRoot", "value": "X:\\Windows"},
  {"op": "replace", "path": "/disks/0/partitions/2/length", "value": "474244 MiB"},
  {"op": "replace", "path": "/disks/0/partitions/3/offset", "value": "474361 MiB"},
  {"op": "add", "path": "/disks/0/partitions/-", "value": {"number": 5, "offset": "474890 MiB",
   "length": "2048 MiB", "type": "basic", "id": "{0b5c3f7e-1d2a-4e6b-9c8d-7f6e5d4c3b2a}",
   "fileSystem": "NTFS"}},
  {"op": "add", "path": "/volumes/-", "value": {"guid": "{6d1e2f3a-4b5c-4d6e-8f70-8192a3b4c5d6}",
   "disk": 0, "partition": 5, "letter": "X", "freeBytes": "1 GiB",
   "files": [{"path": "\\Windows\\System32\\ntoskrnl.exe", "text": "MZ", "version": "10.0.19041.1"}]}}
])";

struct MessageCase {
  const char* name;
  MachineSpec machine;
  const char* user;
  std::vector<std::string> expected;
};

// Each failing step of the workflow, reached by the machine or the answer that causes it. Every
// row also proves the steps after it never ran: no question after a check, no download after
// the space check.
// A dual-boot PC whose firmware starts a Linux shim first: the install ends with the restart
// question, the firmware's BootNext takes the next start to WinPE once, and the start after it is
// the shim again, the user's own first loader.
TEST_F(RunnerTest, ADualBootPcStartsWinPeOnceThenItsOwnFirstLoader) {
  RunResult run = Run({"uefi-dualboot"},
                      "localWinPE: click btnConfirm\n"
                      "TipDialog: wait 1, click btnConfirm\n"
                      "TipDialog: wait 1, click btnConfirm\n");
  EXPECT_EQ(run.status, 0) << run.Text();
  EXPECT_TRUE(InOrder(run, {"# before the run, next start: other Boot0001 (ubuntu)",
                            "# before the run, start after: other Boot0001 (ubuntu)",
                            "labTip=\"是否立即重启电脑进入WINPE系统?\"", "# next start: WinPE {",
                            "# start after: other Boot0001 (ubuntu)"}));
}

TEST_F(RunnerTest, EveryFailingStepShowsItsOwnMessage) {
  const std::vector<MessageCase> cases = {
      {"windows volume on no disk",
       {"uefi-win10", R"([{"op": "remove", "path": "/volumes/1/disk"},
                          {"op": "remove", "path": "/volumes/1/partition"}])"},
       kClickAndDismiss,
       {"shown minbtn=\"\" closebtn=\"\" localDiskCombo=\"\" sysPartCombo=\"\" bootPartCombo=\"\" "
        "labSys=\"\"",
        "TipYesDialog: shown closebtn=\"\" labTip=\"未找到硬盘\""}},
      {"no boot candidate on the windows disk",
       {"uefi-win10",
        R"([{"op": "replace", "path": "/disks/0/partitions/0/type", "value": "basic"}])"},
       kClickAndDismiss,
       {"localDiskCombo=\"HD0:Samsung SSD 860 EVO 500GB (465GB) UEFI+GPT\" sysPartCombo=\"\" "
        "bootPartCombo=\"\" labSys=\"\"",
        "labTip=\"未找到系统分区\""}},
      {"product name unreadable",
       {"uefi-win10", R"([{"op": "remove", "path": "/registry/0/values/0"}])"},
       kClickAndDismiss,
       {"sysPartCombo=\"3:本地磁盘(C:\\)(465.13GB)NTFS\" "
        "bootPartCombo=\"1:ESP(Z:\\)(100.00MB)FAT32\" "
        "labSys=\"\"",
        "labTip=\"系统分区下未找到操作系统\""}},
      {"product name unreadable inside WinPE: the earlier check wins",
       {"uefi-win10", R"([{"op": "remove", "path": "/registry/0/values/0"},
                          {"op": "replace", "path": "/registry/1/values/0/string",
                           "value": " NOEXECUTE=OPTIN MININT"}])"},
       kClickAndDismiss,
       {"labTip=\"系统分区下未找到操作系统\""}},
      {"system partition is not the running system's drive",
       {"uefi-win10", kWinPeOnDiskPatch},
       kClickAndDismiss,
       {"sysPartCombo=\"3:本地磁盘(C:\\)", "labTip=\"请安装WINPE到当前硬盘系统分区\""}},
      {"inside WinPE",
       {"uefi-win10", R"([{"op": "replace", "path": "/registry/1/values/0/string",
                           "value": " NOEXECUTE=OPTIN MININT"}])"},
       kClickAndDismiss,
       {"labSys=\"Windows 10 Pro 10.0 19045\"", "labTip=\"建议您在Windows模式下运行\""}},
      {"free space unreadable",
       {"uefi-win10",
        R"([{"op": "add", "path": "/volumes/1/failing", "value": {"GetDiskFreeSpaceEx": 21}}])"},
       kConfirmAndDismiss,
       {"TipDialog: result 1", "labTip=\"获取安装分区信息失败\""}},
      {"one byte less than 1 GiB free",
       {"uefi-win10",
        R"([{"op": "replace", "path": "/volumes/1/freeBytes", "value": 1073741823}])"},
       kConfirmAndDismiss,
       {"TipDialog: result 1", "labTip=\"安装分区空闲空间必须大于1GB\""}},
      {"no store to write the entry into",
       {"uefi-win10", R"([{"op": "remove", "path": "/hives"},
                          {"op": "remove", "path": "/volumes/0/files/0"}])"},
       kConfirmAndDismiss,
       {"TIPDOWN: result 1", "labTip=\"本地WINPE安装失败\""}},
  };
  for (const MessageCase& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult run = Run(c.machine, c.user);
    EXPECT_TRUE(InOrder(run, c.expected));
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(InOrder(run, {"TipYesDialog: result 0", "process ends with code 0"}));
    // Exactly one message, and nothing was downloaded unless the row got that far.
    EXPECT_TRUE(Absent(run, "TipYesDialog: labTip text \"WINPE下载失败\""));
    EXPECT_TRUE(Absent(run, "restart"));
  }
}

// A drive with 1 GiB free or a little more passes the space check, but the package files may not
// take the last gibibyte: the download fails for room, and the user is told it is the space, not
// a failed download; the log has the sizes.
TEST_F(RunnerTest, APackageThatDoesNotFitIsToldAsTooLittleSpace) {
  struct Case {
    const char* what;
    uint64_t aboveOneGib;
    std::vector<std::string> told;  // in the run log
  } cases[] = {
      // Not even room for the local manifest the start-up task writes.
      {"1 GiB and the manifest's size",
       PublishedLocalManifest().size(),
       {"no room for https://winpe.brackwell.com/Brackwell/winpe/files/localwinpe.xml on C:\\: ",
        "install: failed (安装分区空闲空间必须大于1GB - download: no room on the drive"}},
      // Room for the manifest, not for the 3 MiB image.
      {"1 GiB and 64 KiB",
       64 << 10,
       {"no room for https://winpe.brackwell.com/Brackwell/winpe/files/WINPE.WIM on C:\\: ",
        " of them kept free, 0 bytes of the file there, the server announces 3145728 more",
        "install: failed (安装分区空闲空间必须大于1GB - download: no room on the drive"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string free = std::to_string((uint64_t{1} << 30) + c.aboveOneGib);
    const std::string log = TestDir() + "/log.txt";
    RunResult run =
        Run({"uefi-win10",
             R"([{"op": "replace", "path": "/volumes/1/freeBytes", "value": )" + free + "}]"},
            kConfirmAndDismiss,
            {Server::Reachable, {"--copy-out", "C:\\WINPE\\localwinpe.log=" + log}});
    EXPECT_TRUE(
        InOrder(run, {"TIPDOWN: shown", "TIPDOWN: result 0",
                      "labTip=\"安装分区空闲空间必须大于1GB\"", "process ends with code 0"}));
    EXPECT_TRUE(Absent(run, "WINPE下载失败"));
    EXPECT_TRUE(Absent(run, "restart"));
    const std::string text = ReadText(log);
    for (const std::string& told : c.told)
      EXPECT_NE(std::string::npos, text.find(told)) << told << "\n" << text;
  }
}

TEST_F(RunnerTest, ADownloadThatCannotReachTheServerFails) {
  // The local manifest and its statement are already there from an earlier run; the package
  // server is gone.
  std::string patch = "[" + PackageFolderOp() +
                      R"(, {"op": "add", "path": "/volumes/1/files/-", "value":
      {"path": "\\WINPE\\localwinpe.xml", "base64": ")" +
                      Base64(PublishedLocalManifest()) + R"("}},
      {"op": "add", "path": "/volumes/1/files/-", "value":
      {"path": "\\WINPE\\localwinpe.sig", "base64": ")" +
                      Base64(PublishedStatement()) + R"("}}])";
  RunResult run = Run({"uefi-win10", patch}, std::string("startup-wait: 0\n") + kConfirmAndDismiss,
                      {Server::Unreachable, {}});
  EXPECT_TRUE(
      InOrder(run, {"TIPDOWN: labTip text \"正在下载 WINPE 请稍后...\"", "TIPDOWN: result 0",
                    "labTip=\"WINPE下载失败\"", "process ends with code 0"}));
  EXPECT_EQ(run.status, 0);
}

struct InstallCase {
  const char* name;
  MachineSpec machine;
  const char* store;
  std::vector<std::string> shown;
};

// The whole job: the package arrives and is verified, the entry is written into the real store
// and made the next boot, and the restart is asked for. The store is then read back by an
// independent reader.
TEST_F(RunnerTest, FullInstallMakesWinPeTheNextBoot) {
  const std::vector<InstallCase> cases = {
      {"UEFI, GPT, Windows 10",
       {"uefi-win10"},
       kUefiStore,
       {"localDiskCombo=\"HD0:Samsung SSD 860 EVO 500GB (465GB) UEFI+GPT\" "
        "sysPartCombo=\"3:本地磁盘(C:\\)(465.13GB)NTFS\" "
        "bootPartCombo=\"1:ESP(Z:\\)(100.00MB)FAT32\" "
        "labSys=\"Windows 10 Pro 10.0 19045\"",
        "labTip=\"请您确认:引导盘:Z:\\ 系统盘:C:\\\""}},
      {"BIOS, MBR, Windows 7",
       {"bios-win7"},
       kBiosStore,
       {"localDiskCombo=\"HD0:WDC WD5000AAKX-00ERMA0 15 (465GB) BIOS+MBR\" "
        "sysPartCombo=\"2:(C:\\)(465.66GB)NTFS\" "
        "bootPartCombo=\"1:System Reserved(Z:\\)(100.00MB)NTFS\" labSys=\"Windows 7",
        "labTip=\"请您确认:引导盘:Z:\\ 系统盘:C:\\\""}},
      {"UEFI, GPT, Windows 7", {"uefi-win7"}, kUefiWin7Store, {"UEFI+GPT"}},
  };
  for (const InstallCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string storeCopy = TestDir() + "/store-" + c.machine.base + ".BCD";
    RunResult run =
        Run(c.machine,
            "localWinPE: click btnConfirm\n"
            "TipDialog: wait 1, click btnConfirm\n"
            "TipDialog: wait 1, click btnConfirm\n",
            {Server::Reachable, {"--copy-out", std::string(c.store) + "=" + storeCopy}});
    EXPECT_TRUE(InOrder(run, c.shown));
    EXPECT_TRUE(InOrder(
        run,
        {"TIPDOWN: labTip text \"正在下载 WINPE 请稍后...\"",
         "TIPDOWN: labTip text \"正在下载 WinPE 系统镜像(",
         "TIPDOWN: labTip text \"正在效验 C:\\WINPE\\WINPE.WIM 请稍后...\"", "TIPDOWN: result 1",
         "TipDialog: shown closebtn=\"\" labTip=\"是否立即重启电脑进入WINPE系统?\"",
         "TipDialog: result 1",
         "machine: restart requested (timeout 0, applications forced closed, "
         "reboot, reason 0)",
         "machine: restarts"}));
    EXPECT_EQ(run.status, 0);

    std::optional<StoreFile> store = ReadStoreFile(storeCopy);
    ASSERT_TRUE(store) << run.Text();
    const StoreObject* manager = store->Object(kBootManager);
    ASSERT_TRUE(manager);
    ASSERT_TRUE(manager->elements.count("24000002")) << "no one-time boot sequence";
    std::vector<std::u16string> sequence = manager->elements.at("24000002").Strings();
    ASSERT_EQ(sequence.size(), 1u);
    const StoreObject* entry = store->Object(sequence[0]);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->type, 0x10200003u);
    ASSERT_TRUE(entry->elements.count("12000004"));
    EXPECT_EQ(entry->elements.at("12000004").Text(), u"Brackwell-WinPE");
    ASSERT_TRUE(manager->elements.count("25000004"));
    EXPECT_EQ(manager->elements.at("25000004").data[0], 3);  // timeout of 3 seconds
  }
}

TEST_F(RunnerTest, LeftAloneEveryQuestionAnswersYesAfterThirtySeconds) {
  RunResult run = Run({"uefi-win10"}, "localWinPE: click btnConfirm\n");
  EXPECT_TRUE(InOrder(
      run, {"[00:00.000] TipDialog: shown", "[00:01.000] TipDialog: btnConfirm text \"确定 [29S]\"",
            "[00:29.000] TipDialog: btnConfirm text \"确定 [1S]\"",
            "[00:30.000] TipDialog: btnConfirm text \"确定 [0S]\"",
            "[00:30.000] TipDialog: btnConfirm click", "TipDialog: result 1", "TIPDOWN: result 1",
            "[00:30.000] TipDialog: shown", "[01:00.000] TipDialog: btnConfirm text \"确定 [0S]\"",
            "TipDialog: result 1", "machine: restart requested"}));
  EXPECT_EQ(run.status, 0);
}

TEST_F(RunnerTest, DecliningTheQuestionShowsItOnceMoreAndStops) {
  const std::pair<const char*, const char*> answers[] = {
      {"cancel button at the last second", "TipDialog: wait 29, click btnCancel\n"},
      {"close button", "TipDialog: click closebtn\n"},
  };
  for (const auto& [name, answer] : answers) {
    SCOPED_TRACE(name);
    RunResult run =
        Run({"uefi-win10"}, std::string("localWinPE: click btnConfirm, click closebtn\n") + answer +
                                "TipYesDialog: click btnConfirm\n");
    EXPECT_TRUE(InOrder(
        run, {"TipDialog: result 0",
              "TipYesDialog: shown closebtn=\"\" labTip=\"请您确认:引导盘:Z:\\ 系统盘:C:\\\"",
              "TipYesDialog: result 0", "process ends with code 0"}));
    EXPECT_TRUE(Absent(run, "确定 [0S]"));
    EXPECT_TRUE(Absent(run, "TIPDOWN"));
  }
}

TEST_F(RunnerTest, RestartDeclinedLeavesTheWindowAndASecondClickRunsEveryStepAgain) {
  RunResult run = Run({"uefi-win10"},
                      "localWinPE: click btnConfirm, click btnConfirm, click closebtn\n"
                      "TipDialog: click btnConfirm\n"
                      "TipDialog: click btnCancel\n"
                      "TipYesDialog: click btnConfirm\n"
                      "TipDialog: click btnConfirm\n"
                      "TipDialog: click btnCancel\n"
                      "TipYesDialog: click btnConfirm\n");
  EXPECT_TRUE(InOrder(
      run, {"TIPDOWN: result 1", "labTip=\"下次重启电脑将会自动进入WINPE系统\"",
            "localWinPE: user clicks btnConfirm", "labTip=\"请您确认:引导盘:Z:\\ 系统盘:C:\\\"",
            // The package is on disk now: verified by its titles, not fetched.
            "TIPDOWN: labTip text \"正在效验 WinPE 系统镜像 请稍后...\"", "TIPDOWN: result 1",
            "labTip=\"下次重启电脑将会自动进入WINPE系统\"", "process ends with code 0"}));
  EXPECT_TRUE(Absent(run, "machine: restart"));
}

TEST_F(RunnerTest, EnterEscSpaceAndCaptionDoubleClickDoNothing) {
  RunResult run = Run({"uefi-win10"},
                      "localWinPE: key enter, key space, key esc, double-click-caption, "
                      "click btnConfirm, key enter, key space, key esc, click closebtn\n"
                      "TipDialog: key esc, key enter, key space, double-click-caption, "
                      "click btnCancel\n"
                      "TipYesDialog: key esc, key enter, key space, double-click-caption, "
                      "click btnConfirm\n");
  EXPECT_TRUE(InOrder(
      run, {"localWinPE: user double-clicks the caption", "localWinPE: user clicks btnConfirm",
            "TipDialog: user presses key 0x1B", "TipDialog: user presses key 0x0D",
            "TipDialog: user presses key 0x20", "TipDialog: user double-clicks the caption",
            "TipDialog: user clicks btnCancel", "TipDialog: result 0",
            "TipYesDialog: user presses key 0x1B", "TipYesDialog: user double-clicks the caption",
            "TipYesDialog: user clicks btnConfirm", "TipYesDialog: result 0",
            "localWinPE: user presses key 0x0D", "localWinPE: user presses key 0x1B",
            "process ends with code 0"}));
  EXPECT_TRUE(Absent(run, "maximized"));
  EXPECT_TRUE(Absent(run, "input ignored"));
  // Enter and Space on the focused "确定" started no second workflow.
  size_t questions = 0;
  for (const std::string& line : run.lines)
    questions += line.find("TipDialog: shown") != std::string::npos;
  EXPECT_EQ(questions, 1u);
}

TEST_F(RunnerTest, CombosHoldTheOneItemOfTheWindowsDisk) {
  const std::vector<MessageCase> cases = {
      {"windows on disk 2 of three",
       {"uefi-win10", R"([
          {"op": "replace", "path": "/disks/0/number", "value": 2},
          {"op": "replace", "path": "/volumes/0/disk", "value": 2},
          {"op": "replace", "path": "/volumes/1/disk", "value": 2},
          {"op": "replace", "path": "/volumes/2/disk", "value": 2},
          {"op": "add", "path": "/disks/-", "value": {"number": 0, "size": "8 GiB", "style": "mbr",
           "signature": "0x0BADF00D", "product": "DATA0"}},
          {"op": "add", "path": "/disks/-", "value": {"number": 1, "size": "16 GiB", "style": "gpt",
           "diskId": "{5b0e3a1c-2d4f-4e6a-8b7c-9d0e1f2a3b4c}", "product": "DATA1"}}])"},
       "localWinPE: click closebtn\n",
       {"localWinPE: localDiskCombo itemselect", "localWinPE: sysPartCombo itemselect",
        "localWinPE: bootPartCombo itemselect",
        "shown minbtn=\"\" closebtn=\"\" localDiskCombo=\"HD2:Samsung SSD 860 EVO 500GB (465GB) "
        "UEFI+GPT\" sysPartCombo=\"3:本地磁盘(C:\\)(465.13GB)NTFS\" "
        "bootPartCombo=\"1:ESP(Z:\\)(100.00MB)FAT32\""}},
      {"no partition carries the running system's drive letter as written",
       {"uefi-win10",
        R"([{"op": "replace", "path": "/system/systemRoot", "value": "c:\\Windows"}])"},
       "localWinPE: click closebtn\n",
       {"sysPartCombo=\"(c:\\)\" bootPartCombo=\"1:ESP(Z:\\)(100.00MB)FAT32\""}},
  };
  for (const MessageCase& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult run = Run(c.machine, c.user);
    EXPECT_TRUE(InOrder(run, c.expected));
    EXPECT_EQ(run.status, 0);
  }
}

TEST_F(RunnerTest, ClosingWhileTheStartupTaskRetriesEndsAtOnce) {
  RunResult run = Run({"uefi-win10"}, "startup-wait: 0\nlocalWinPE: wait 1, click closebtn\n",
                      {Server::Unreachable, {}});
  EXPECT_TRUE(InOrder(
      run, {"localWinPE: closebtn click", "quit posted, code 0", "process ends with code 0"}));
  EXPECT_EQ(run.status, 0);
  EXPECT_LT(run.seconds, 5.0);
}

TEST_F(RunnerTest, ClosingWhileTheStartupTaskIsInsideATransferEndsAtOnce) {
  // A server that takes the connection and never answers: the task's fetch hangs in the TLS
  // handshake when the user closes the program a second later.
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 8), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  std::string route = std::string(PackageServerHost()) +
                      ":443=127.0.0.1:" + std::to_string(ntohs(address.sin_port));

  RunResult run = Run({"uefi-win10"}, "startup-wait: 1\nlocalWinPE: click closebtn\n",
                      {Server::Unreachable, {"--route", route}});
  close(listener);
  EXPECT_TRUE(InOrder(run, {"localWinPE: closebtn click", "process ends with code 0"}));
  EXPECT_EQ(run.status, 0);
  EXPECT_LT(run.seconds, 4.0);  // the fetch alone would hold on for 5 seconds
}

TEST_F(RunnerTest, ASecondCopyBringsTheFirstBackAndEnds) {
  RunResult minimized = Run({"uefi-win10"}, "another-copy: minimized\n");
  EXPECT_TRUE(
      InOrder(minimized, {"localWinPE (another copy): shown", "localWinPE (another copy): restored",
                          "process ends with code 0"}));
  EXPECT_TRUE(Absent(minimized, "localWinPE: shown"));
  EXPECT_EQ(minimized.status, 0);

  // A copy that is still starting has no window yet: the mutex alone tells.
  RunResult starting = Run({"uefi-win10"}, "another-copy: starting\n");
  EXPECT_TRUE(Absent(starting, "shown"));
  EXPECT_TRUE(InOrder(starting, {"process ends with code 0"}));
  EXPECT_EQ(starting.status, 0);
}

TEST_F(RunnerTest, SkinProblemsEndTheProgram) {
  RunResult noSkin = Run({"uefi-win10"}, "", {Server::Reachable, {"--no-skin"}});
  EXPECT_EQ(noSkin.status, 255);  // -1
  EXPECT_TRUE(Absent(noSkin, "shown"));
  EXPECT_TRUE(InOrder(noSkin, {"process ends with code -1"}));

  // A skin without the question's layout: the error box and exit code 1 at the first question.
  std::string skin = TestDir() + "/no-tip.zip";
  std::string command =
      "/usr/bin/python3 -c \"import sys, zipfile\n"
      "src = zipfile.ZipFile(sys.argv[1])\n"
      "dst = zipfile.ZipFile(sys.argv[2], 'w', zipfile.ZIP_DEFLATED)\n"
      "[dst.writestr(i, src.read(i)) for i in src.infolist() if i.filename != 'tip.xml']\n"
      "dst.close()\" '" LWP_SKIN_ZIP_FILE "' '" +
      skin + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  RunResult noTip =
      Run({"uefi-win10"}, "localWinPE: click btnConfirm\n", {Server::Reachable, {"--skin", skin}});
  EXPECT_TRUE(
      InOrder(noTip, {"localWinPE: btnConfirm click", "error box \"加载资源文件失败：tip.xml\"",
                      "process ends with code 1"}));
  EXPECT_EQ(noTip.status, 1);
}

}  // namespace
}  // namespace lwp

namespace lwp {
namespace {

// The user closes the download window in the middle of the image, once with Esc and once as
// the system's close button or Alt+F4 would: the transfer stops, the workflow says the download
// failed, and the next install resumes the image where it stopped.
TEST_F(RunnerTest, ClosingTheDownloadWindowStopsItAndTheNextInstallResumes) {
  // The package host leads to the server on which a download without a range trickles after
  // its first 512 KiB: the window is certain to be closed mid-image, and only a resume is fast.
  const std::vector<std::string> slowServer = {
      "--ca-file", server_->CaFile(), "--route",
      std::string(PackageServerHost()) +
          ":443=127.0.0.1:" + std::to_string(server_->SlowFirstPort())};
  for (const char* closing : {"key esc", "close"}) {
    RunResult run = Run({"uefi-win10"},
                        "localWinPE: click btnConfirm, click btnConfirm\n"
                        "TipDialog: click btnConfirm\n"
                        "TIPDOWN: until labTip 镜像(, " +
                            std::string(closing) +
                            "\n"
                            "TipYesDialog: click btnConfirm\n"
                            "TipDialog: click btnConfirm\n"
                            "TipDialog: click btnConfirm\n",
                        {Server::Unreachable, slowServer});
    SCOPED_TRACE(closing);
    EXPECT_TRUE(InOrder(
        run, {"TIPDOWN: shown", "TIPDOWN: labTip text \"正在下载 WinPE 系统镜像(",
              "TIPDOWN: destroyed", "TIPDOWN: result 0", "labTip=\"WINPE下载失败\"",
              "TIPDOWN: shown", "TIPDOWN: labTip text \"正在效验 C:\\WINPE\\WINPE.WIM 请稍后...\"",
              "TIPDOWN: result 1", "machine: restart requested"}));
    EXPECT_TRUE(Absent(run, "input ignored"));
    bool resumed = false;
    for (const std::string& line : server_->AccessLog()) {
      resumed |= line.find("/WINPE.WIM 206 bytes=") != std::string::npos &&
                 line.rfind("https GET ", 0) == 0;
    }
    EXPECT_TRUE(resumed) << "the image was fetched again from its start";
  }
}
}  // namespace
}  // namespace lwp
