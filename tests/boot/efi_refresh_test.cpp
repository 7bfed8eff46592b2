/*
 * Drives the EFI boot manager refresh on simulated UEFI machines and compares the boot partition's
 * three targets, byte for byte, with the originals or with the package's files. The tests break
 * something first, such as a package file, a target, a folder or a single system call, then run
 * the refresh and look at both the step it reports and what it left on disk. The target, original
 * and package tables share one index, so entry i of each describes the same file. The last two
 * tests leave the refresh itself aside: they ask which machine type the package images must have,
 * and on which machines a refresh is due.
 */
#include "boot/efi_refresh.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <tuple>

#include "boot/pe_image.h"
#include "platform/files.h"
#include "platform/sim/sim_machine.h"
#include "tests/boot/boot_machine.h"
#include "tests/support/pe_image_bytes.h"
#include "tests/support/result_value.h"
#include "text/wide.h"

namespace lwp {
namespace {

// The test machines run Windows on C:, where the package lives.
const PackagePaths kPackageOnC = PackagePaths::OnDrive(u'C');

// The order matters: kOriginals, kPackage and the index loops below follow it, and tests pick
// single targets by number, so reordering one table means changing them all.
const char16_t* const kTargets[] = {u"Z:\\EFI\\Boot\\Bootx64.EFI",
                                    u"Z:\\EFI\\MicroSoft\\Boot\\Bootmgfw.efi",
                                    u"Z:\\EFI\\MicroSoft\\Boot\\Bootmgr.efi"};
const std::string kOriginals[] = {"original bootx64", "original bootmgfw", "original bootmgr"};
// The first two entries are equal because Bootx64.EFI also receives the package's bootmgfw; the
// package has no separate file for it.
const std::string kPackage[] = {PackageEfiBytes("package bootmgfw"),
                                PackageEfiBytes("package bootmgfw"),
                                PackageEfiBytes("package bootmgr")};

// GoogleTest builds a new fixture for each TEST_F, so each starts from its own freshly started
// UEFI Windows 7 machine and no damage carries over.
class EfiRefreshTest : public ::testing::Test {
 protected:
  EfiRefreshTest() : machine({.uefi = true, .major = 6, .minor = 1, .build = 7601}) {
    machine.Start();
  }
  void ExpectTargets(const std::string (&contents)[3]) {
    // A target that is gone reads as "<missing>", which matches no expected content, so a lost
    // file fails here just as a wrong one does.
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(contents[i], machine.m().FileBytes(kTargets[i]).value_or("<missing>"))
          << ToUtf8(kTargets[i]);
  }
  // Nothing of the refresh's own is left on the boot partition.
  void ExpectNoSideFiles() {
    for (const char16_t* dir : {u"Z:\\EFI\\Boot", u"Z:\\EFI\\Microsoft\\Boot"}) {
      std::optional<std::string> host = machine.m().HostPath(dir);
      // One test deletes \EFI\Boot, and directory_iterator throws on a folder that does not exist,
      // so a folder without a host path is skipped.
      if (!host)
        continue;
      for (const auto& entry : std::filesystem::directory_iterator(*host))
        EXPECT_FALSE(entry.path().string().ends_with(".lwpnew")) << entry.path();
    }
  }
  BootMachine machine;
};

TEST_F(EfiRefreshTest, ReplacesAllThreeEvenReadOnlyHiddenSystemFiles) {
  ASSERT_TRUE(ShouldRefreshEfiBootManager(machine.env, u'Z'));
  machine.m().PutAttributes(kTargets[1], win::FILE_ATTRIBUTE_READONLY_ |
                                             win::FILE_ATTRIBUTE_HIDDEN_ |
                                             win::FILE_ATTRIBUTE_SYSTEM_);
  EXPECT_TRUE(RefreshEfiBootManager(kPackageOnC, u'Z'));
  ExpectTargets(kPackage);
  ExpectNoSideFiles();
}

// The package's boot manager files are checked as the refresh copies them: any file that is not
// the listed one, or not an EFI image for this x64 firmware, leaves the boot partition as it
// was, and a link in the package folder leads the refresh nowhere.
TEST(EfiRefreshSources, AFileThatFailsItsCheckTouchesNothing) {
  const char16_t kSource[] = u"C:\\WINPE\\bootmgfw.efi";
  const char16_t kSystemFile[] = u"C:\\Windows\\System32\\ntdll.dll";
  // Both lists are given to ListInManifest after the source file has been changed, so that the new
  // bytes are what gets listed.
  const std::vector<std::string> kAll = {"WINPE.WIM", "BOOT.SDI", "bootmgr.efi", "bootmgfw.efi"};
  const std::vector<std::string> kNoBootmgfw = {"WINPE.WIM", "BOOT.SDI", "bootmgr.efi"};
  struct Case {
    const char* name;
    std::function<void(SimMachine&)> spoil;
    StepResult expected;
  } cases[] = {
      {"a partial file left by a failed download",
       [&](SimMachine& m) {
         // The manifest is left alone here, so the 100-byte beginning of the file no longer agrees
         // with its entry and the CRC check stops the refresh.
         m.PutFile(kSource, PackageEfiBytes("package bootmgfw").substr(0, 100));
       },
       StepResult::Failed(Step::PackageCrc)},
      {"a leftover file the manifest does not list",
       [&](SimMachine& m) {
         m.PutFile(kSource, PackageEfiBytes("partial"));
         // The file itself is built like a good image; only its absence from the manifest can
         // cause the refusal.
         ListInManifest(m, u'C', kNoBootmgfw);
       },
       StepResult::Failed(Step::PackageNotListed)},
      {"a missing file", [&](SimMachine& m) { std::remove(m.HostPath(kSource)->c_str()); },
       StepResult::WindowsError(Step::PackageOpen, win::ERROR_FILE_NOT_FOUND_)},
      {"a listed file that is no PE image",
       [&](SimMachine& m) {
         // Write first, list second: the entry then fits these bytes, the CRC check passes, and it
         // is the image check that must refuse them. Without the new listing the case would end at
         // PackageCrc.
         m.PutFile(kSource, "MZ but nothing more");
         ListInManifest(m, u'C', kAll);
       },
       StepResult::Failed(Step::EfiNotPeImage)},
      {"a listed image for 32-bit firmware",
       [&](SimMachine& m) {
         m.PutFile(kSource, PeImageBytes(0x014C, "x86 bootmgfw"));
         ListInManifest(m, u'C', kAll);
       },
       StepResult::Failed(Step::EfiNotPeImage)},
      {"a listed image for ARM64 firmware",
       [&](SimMachine& m) {
         m.PutFile(kSource, PeImageBytes(0xAA64, "arm64 bootmgfw"));
         ListInManifest(m, u'C', kAll);
       },
       StepResult::Failed(Step::EfiNotPeImage)},
      {"a file that cannot be read (the manifest is the first read)",
       [&](SimMachine& m) { m.FailNthCall("Handle.Read", 2, win::ERROR_ACCESS_DENIED_); },
       StepResult::Failed(Step::PackageRead)},
      // The link is removed when the file is opened, which then finds nothing.
      {"a link to a system file, listed with that file's CRC",
       [&](SimMachine& m) {
         // The real file has to go first, as the link takes its path.
         std::remove(m.HostPath(kSource)->c_str());
         ASSERT_TRUE(m.PutLink(kSource, kSystemFile, false));
         ListInManifest(m, u'C', kAll);
       },
       StepResult::WindowsError(Step::PackageOpen, win::ERROR_FILE_NOT_FOUND_)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BootMachine machine({.uefi = true, .major = 6, .minor = 1, .build = 7601});
    machine.Start();
    c.spoil(machine.m());
    EXPECT_EQ(c.expected, RefreshEfiBootManager(kPackageOnC, u'Z'));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(kOriginals[i], machine.m().FileBytes(kTargets[i]));
    // Matters most for the link case: removing the link must leave the file it points to
    // untouched.
    EXPECT_EQ("executable", machine.m().FileBytes(kSystemFile));
  }
}

TEST_F(EfiRefreshTest, NoBootDriveTouchesNothing) {
  StepResult refreshed = RefreshEfiBootManager(kPackageOnC, u'Q');  // no such drive
  EXPECT_EQ(Step::EfiDrive, refreshed.step());
  ExpectTargets(kOriginals);
}

TEST_F(EfiRefreshTest, AFailureAfterTwoReplacementsPutsTheOriginalsBack) {
  // The last target is held open without sharing, so it can be neither read nor replaced.
  machine.m().PutAttributes(kTargets[0], win::FILE_ATTRIBUTE_HIDDEN_);
  // The share mode is 0, so any other open of this target fails with a sharing violation for as
  // long as the handle lives.
  Result<std::unique_ptr<Handle>> held = machine.m().files().CreateFile(
      kTargets[2], win::GENERIC_READ_, 0, win::OPEN_EXISTING_, win::FILE_ATTRIBUTE_NORMAL_);
  ASSERT_TRUE(held);
  StepResult refreshed = RefreshEfiBootManager(kPackageOnC, u'Z');
  EXPECT_FALSE(refreshed);
  EXPECT_EQ(StepResult::WindowsError(Step::EfiBackup, win::ERROR_SHARING_VIOLATION_), refreshed);
  held->reset();
  ExpectTargets(kOriginals);
  // The first target's contents alone would not show a full undo; its hidden attribute must be
  // back as well. A missing file gives 0 and fails the comparison.
  EXPECT_EQ(
      win::FILE_ATTRIBUTE_HIDDEN_,
      machine.m().files().GetFileAttributes(kTargets[0]).value_or(0) & win::FILE_ATTRIBUTE_HIDDEN_);
  ExpectNoSideFiles();
}

TEST_F(EfiRefreshTest, AFolderThatCannotTakeTheCopyLeavesEverythingAsItWas) {
  // A missing \EFI\Boot folder: the first copy cannot be staged.
  std::filesystem::remove_all(*machine.m().HostPath(u"Z:\\EFI\\Boot"));
  StepResult refreshed = RefreshEfiBootManager(kPackageOnC, u'Z');
  EXPECT_FALSE(refreshed);
  EXPECT_EQ(StepResult::WindowsError(Step::EfiStage, win::ERROR_PATH_NOT_FOUND_), refreshed);
  // The two remaining targets are checked one by one, since ExpectTargets would also demand the
  // one whose folder was deleted.
  EXPECT_EQ("original bootmgfw", machine.m().FileBytes(kTargets[1]));
  EXPECT_EQ("original bootmgr", machine.m().FileBytes(kTargets[2]));
  ExpectNoSideFiles();
}

// Whichever single call of the refresh fails, the boot partition ends with all three originals
// (a read-only, hidden, system one keeping those attributes) or all three replaced: never a boot
// manager of two versions, never a target lost.
TEST(EfiRefreshFaults, EveryFailingCallLeavesAllOriginalsOrAllReplaced) {
  const BootMachineShape win7 = {.uefi = true, .major = 6, .minor = 1, .build = 7601};
  constexpr uint32_t kKept =
      win::FILE_ATTRIBUTE_READONLY_ | win::FILE_ATTRIBUTE_HIDDEN_ | win::FILE_ATTRIBUTE_SYSTEM_;
  // Declared outside the block so that the recorded calls outlive the clean machine.
  std::vector<SimCall> calls;
  {
    BootMachine clean(win7);
    clean.Start();
    // Drops the calls made by the setup, so that the list holds the refresh's own calls only.
    clean.m().ClearCalls();
    ASSERT_TRUE(RefreshEfiBootManager(kPackageOnC, u'Z'));
    calls = clean.m().Calls();
  }
  std::map<std::string, uint64_t> seen;
  for (const SimCall& call : calls) {
    // Turns a position in the recorded list into "the nth call of this name". For calls A, B, A
    // the counts are 1, 1, 2, so the third round fails the second A.
    const uint64_t nth = ++seen[call.name];
    BootMachine machine(win7);
    machine.Start();
    machine.m().PutAttributes(kTargets[1], kKept);
    machine.m().FailNthCall(call.name, nth, win::ERROR_ACCESS_DENIED_);
    // Either answer is accepted, as a refresh may succeed despite one failed call. The answer then
    // decides which full set of three files must be found.
    const bool refreshed = bool(RefreshEfiBootManager(kPackageOnC, u'Z'));
    SCOPED_TRACE(call.Text() + (refreshed ? ", refreshed" : ", not refreshed"));
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(refreshed ? kPackage[i] : kOriginals[i],
                machine.m().FileBytes(kTargets[i]).value_or("<missing>"));
    }
    if (!refreshed) {
      EXPECT_EQ(kKept, machine.m().files().GetFileAttributes(kTargets[1]).value_or(0) & kKept);
    }
  }
}

// The firmware's machine is the machine Windows runs on: 32-bit Windows 7 was started by 32-bit
// UEFI and needs 32-bit boot manager files, x64 Windows 7 x64 ones, and on an ARM64 PC neither
// passes.
TEST(EfiRefreshSources, MustBeImagesForTheMachineWindowsRunsOn) {
  constexpr uint16_t kI386 = win::IMAGE_FILE_MACHINE_I386_, kAmd64 = win::IMAGE_FILE_MACHINE_AMD64_,
                     kArm64 = win::IMAGE_FILE_MACHINE_ARM64_;
  for (uint16_t windows : {kI386, kAmd64, kArm64}) {
    // No ARM64 image is tried, so of the six pairs only I386 with I386 and AMD64 with AMD64 match;
    // both pairs under ARM64 Windows must be refused.
    for (uint16_t image : {kI386, kAmd64}) {
      SCOPED_TRACE(::testing::Message()
                   << std::hex << "Windows " << windows << ", images " << image);
      BootMachine machine({.uefi = true, .major = 6, .minor = 1, .build = 7601});
      machine.m().SetNativeMachine(windows);
      machine.Start();
      for (const char16_t* name : {u"C:\\WINPE\\bootmgfw.efi", u"C:\\WINPE\\bootmgr.efi"})
        machine.m().PutFile(name, PeImageBytes(image, "boot manager"));
      // Listed again after both files were replaced, so a refusal comes from the machine type and
      // not from a stale CRC.
      ListInManifest(machine.m(), u'C', {"WINPE.WIM", "BOOT.SDI", "bootmgr.efi", "bootmgfw.efi"});
      EXPECT_EQ(windows, FirmwareMachine());
      HeldPackageFiles held;
      EXPECT_EQ(windows == image ? StepResult() : StepResult::Failed(Step::EfiNotPeImage),
                CheckAndHoldEfiSources(machine.env.packages(), held));
    }
  }
}

TEST(EfiRefreshCondition, NeedsUefiWindows7AndABootDrive) {
  // The first row meets the conditions; each other row breaks one: the Windows version is 10.0,
  // the firmware is not UEFI, or the version is 6.0.
  for (auto [uefi, major, minor, expected] : {std::tuple{true, 6u, 1u, true},
                                              {true, 10u, 0u, false},
                                              {false, 6u, 1u, false},
                                              {true, 6u, 0u, false}}) {
    BootMachine machine({.uefi = uefi, .major = major, .minor = minor});
    machine.Start(false);
    EXPECT_EQ(expected, ShouldRefreshEfiBootManager(machine.env, machine.bootLetter));
    // Without an existing boot drive the answer is no, even for the row that otherwise qualifies.
    EXPECT_FALSE(ShouldRefreshEfiBootManager(machine.env, u'Q'));
  }
}

}  // namespace
}  // namespace lwp
