// Someone at the machine replaces a package file after the download window has checked it and
// before the install uses it: the install checks each file again as it uses it, so the store is
// left exactly as it was. The runner pins the publisher's keys, so the file, no longer the one
// the publisher's statement names, is refused as unsigned.
#include <string>

#include "tests/app/runner_fixture.h"

namespace lwp {
namespace {

constexpr char kUefiStore[] =
    "\\\\?\\Volume{683447c1-0cc8-4f11-9d4e-abbd1fcfb980}\\EFI\\Microsoft\\Boot\\BCD";

TEST_F(RunnerTest, APackageFileSwappedAfterTheDownloadCheckIsNotInstalled) {
  // The store as the machine has it before anyone installs.
  const std::string original = TestDir() + "/original.BCD";
  RunResult untouched =
      Run({"uefi-win10"}, "",
          {Server::Unreachable,
           {"--args", "/remove", "--copy-out", std::string(kUefiStore) + "=" + original}});
  ASSERT_EQ(0, untouched.status) << untouched.Text();

  for (const char* file : {"C:\\WINPE\\WINPE.WIM", "C:\\WINPE\\BOOT.SDI"}) {
    SCOPED_TRACE(file);
    const std::string after = TestDir() + "/after.BCD";
    RunResult run = Run({"uefi-win10"},
                        std::string("after-closed: TIPDOWN, ") + file +
                            " = not the file the manifest lists\n"
                            "localWinPE: click btnConfirm, click closebtn\n"
                            "TipDialog: click btnConfirm\n"
                            "TipYesDialog: click btnConfirm\n",
                        {Server::Reachable, {"--copy-out", std::string(kUefiStore) + "=" + after}});
    EXPECT_TRUE(InOrder(run, {"TIPDOWN: destroyed", std::string("machine: someone writes ") + file,
                              "TIPDOWN: result 1", "labTip=\"WINPE安装包签名校验失败\"",
                              "process ends with code 0"}));
    EXPECT_TRUE(Absent(run, "restart"));
    EXPECT_EQ(HiveLines(original), HiveLines(after));
  }
}

}  // namespace
}  // namespace lwp
