#include "boot/efi_refresh.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <tuple>

#include "platform/sim/sim_machine.h"
#include "tests/boot/boot_machine.h"
#include "text/wide.h"

namespace lwp {
namespace {

const char16_t* const kTargets[] = {u"Z:\\EFI\\Boot\\Bootx64.EFI",
                                    u"Z:\\EFI\\MicroSoft\\Boot\\Bootmgfw.efi",
                                    u"Z:\\EFI\\MicroSoft\\Boot\\Bootmgr.efi"};
const char* const kOriginals[] = {"original bootx64", "original bootmgfw", "original bootmgr"};
const char* const kPackage[] = {"package bootmgfw", "package bootmgfw", "package bootmgr"};

class EfiRefreshTest : public ::testing::Test {
 protected:
  EfiRefreshTest() : machine({.uefi = true, .major = 6, .minor = 1, .build = 7601}) {
    machine.Start();
  }
  void ExpectTargets(const char* const (&contents)[3]) {
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(contents[i], machine.m().FileBytes(kTargets[i]).value_or("<missing>"))
          << ToUtf8(kTargets[i]);
  }
  // Nothing of the refresh's own is left on the boot partition.
  void ExpectNoSideFiles() {
    for (const char16_t* dir : {u"Z:\\EFI\\Boot", u"Z:\\EFI\\Microsoft\\Boot"}) {
      std::optional<std::string> host = machine.m().HostPath(dir);
      if (!host)
        continue;
      for (const auto& entry : std::filesystem::directory_iterator(*host))
        EXPECT_EQ(std::string::npos, entry.path().string().find(".lwp")) << entry.path();
    }
  }
  BootMachine machine;
};

TEST_F(EfiRefreshTest, ReplacesAllThreeEvenReadOnlyHiddenSystemFiles) {
  ASSERT_TRUE(ShouldRefreshEfiBootManager(u'Z'));
  machine.m().PutAttributes(kTargets[1], win::FILE_ATTRIBUTE_READONLY_ |
                                             win::FILE_ATTRIBUTE_HIDDEN_ |
                                             win::FILE_ATTRIBUTE_SYSTEM_);
  EXPECT_TRUE(RefreshEfiBootManager(u'Z'));
  ExpectTargets(kPackage);
  ExpectNoSideFiles();
}

TEST_F(EfiRefreshTest, AMissingSourceTouchesNothing) {
  std::remove(machine.m().HostPath(u"C:\\WINPE\\bootmgr.efi")->c_str());
  StepResult refreshed = RefreshEfiBootManager(u'Z');
  EXPECT_FALSE(refreshed);
  EXPECT_EQ(Step::EfiSources, refreshed.step());
  ExpectTargets(kOriginals);
  refreshed = RefreshEfiBootManager(u'Q');  // no such drive
  EXPECT_FALSE(refreshed);
  EXPECT_EQ(Step::EfiDrive, refreshed.step());
}

TEST_F(EfiRefreshTest, AFailureAfterTwoReplacementsPutsTheOriginalsBack) {
  // The last target is held open without sharing, so it can be neither read nor replaced.
  machine.m().PutAttributes(kTargets[0], win::FILE_ATTRIBUTE_HIDDEN_);
  Opened<Handle> held = machine.m().CreateFile(kTargets[2], win::GENERIC_READ_, 0,
                                               win::OPEN_EXISTING_, win::FILE_ATTRIBUTE_NORMAL_);
  ASSERT_TRUE(held);
  StepResult refreshed = RefreshEfiBootManager(u'Z');
  EXPECT_FALSE(refreshed);
  EXPECT_EQ(StepResult::WindowsError(Step::EfiBackup, win::ERROR_SHARING_VIOLATION_), refreshed);
  held.object.reset();
  ExpectTargets(kOriginals);
  EXPECT_EQ(win::FILE_ATTRIBUTE_HIDDEN_,
            machine.m().GetFileAttributes(kTargets[0]) & win::FILE_ATTRIBUTE_HIDDEN_);
  ExpectNoSideFiles();
}

TEST_F(EfiRefreshTest, AFolderThatCannotTakeTheCopyLeavesEverythingAsItWas) {
  // A missing \EFI\Boot folder: the first copy cannot be staged.
  std::filesystem::remove_all(*machine.m().HostPath(u"Z:\\EFI\\Boot"));
  StepResult refreshed = RefreshEfiBootManager(u'Z');
  EXPECT_FALSE(refreshed);
  EXPECT_EQ(StepResult::WindowsError(Step::EfiStage, win::ERROR_PATH_NOT_FOUND_), refreshed);
  EXPECT_EQ("original bootmgfw", machine.m().FileBytes(kTargets[1]));
  EXPECT_EQ("original bootmgr", machine.m().FileBytes(kTargets[2]));
  ExpectNoSideFiles();
}

// Whichever single call of the refresh fails, the boot partition ends with all three originals
// (a read-only, hidden, system one keeping those attributes) or all three replaced: never a boot
// manager of two versions, never a target lost.
TEST(EfiRefreshFaults, EveryFailingCallLeavesAllOriginalsOrAllReplaced) {
  const BootMachineSpec win7 = {.uefi = true, .major = 6, .minor = 1, .build = 7601};
  constexpr uint32_t kKept =
      win::FILE_ATTRIBUTE_READONLY_ | win::FILE_ATTRIBUTE_HIDDEN_ | win::FILE_ATTRIBUTE_SYSTEM_;
  std::vector<SimCall> calls;
  {
    BootMachine clean(win7);
    clean.Start();
    clean.m().ClearCalls();
    ASSERT_TRUE(RefreshEfiBootManager(u'Z'));
    calls = clean.m().Calls();
  }
  std::map<std::string, uint64_t> seen;
  for (const SimCall& call : calls) {
    const uint64_t nth = ++seen[call.name];
    BootMachine machine(win7);
    machine.Start();
    machine.m().PutAttributes(kTargets[1], kKept);
    machine.m().FailNthCall(call.name, nth, win::ERROR_ACCESS_DENIED_);
    const bool refreshed = bool(RefreshEfiBootManager(u'Z'));
    SCOPED_TRACE(call.Text() + (refreshed ? ", refreshed" : ", not refreshed"));
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(refreshed ? kPackage[i] : kOriginals[i],
                machine.m().FileBytes(kTargets[i]).value_or("<missing>"));
    }
    if (!refreshed)
      EXPECT_EQ(kKept, machine.m().GetFileAttributes(kTargets[1]) & kKept);
  }
}

TEST(EfiRefreshCondition, NeedsUefiWindows7AndABootDrive) {
  for (auto [uefi, major, minor, expected] : {std::tuple{true, 6u, 1u, true},
                                              {true, 10u, 0u, false},
                                              {false, 6u, 1u, false},
                                              {true, 6u, 0u, false}}) {
    BootMachine machine({.uefi = uefi, .major = major, .minor = minor});
    machine.Start(false);
    EXPECT_EQ(expected, ShouldRefreshEfiBootManager(machine.bootLetter));
    EXPECT_FALSE(ShouldRefreshEfiBootManager(u'Q'));
  }
}

}  // namespace
}  // namespace lwp
