// The EFI refresh stopped at every call with a power cut after it: each path the firmware tries
// still holds a whole boot manager, the next refresh completes from whatever was left, and the
// remove then gives back the originals byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "boot/efi_refresh.h"
#include "platform/sim/sim_machine.h"
#include "tests/boot/boot_machine.h"
#include "tests/support/result_value.h"
#include "text/wide.h"

namespace lwp {
namespace {

// The test machines run Windows on C:, where the package lives.
const PackagePaths kPackageOnC = PackagePaths::OnDrive(u'C');

const char16_t* const kTargets[] = {u"Z:\\EFI\\MicroSoft\\Boot\\Bootmgfw.efi",
                                    u"Z:\\EFI\\MicroSoft\\Boot\\Bootmgr.efi",
                                    u"Z:\\EFI\\Boot\\Bootx64.EFI"};
// The originals are kept beside their targets, out of reach of the package folder's fate.
const char16_t* const kBackups[] = {u"Z:\\EFI\\MicroSoft\\Boot\\Bootmgfw.efi.lwporiginal",
                                    u"Z:\\EFI\\MicroSoft\\Boot\\Bootmgr.efi.lwporiginal",
                                    u"Z:\\EFI\\Boot\\Bootx64.EFI.lwporiginal"};
// Where earlier versions kept them.
const char16_t* const kOldBackups[] = {u"C:\\WINPE\\original-Bootmgfw.efi",
                                       u"C:\\WINPE\\original-Bootmgr.efi",
                                       u"C:\\WINPE\\original-Bootx64.EFI"};
const BootMachineShape kWin7 = {.uefi = true, .major = 6, .minor = 1, .build = 7601};

std::vector<std::string> Originals() {
  return {"original bootmgfw", "original bootmgr", "original bootx64"};
}
std::vector<std::string> Package() {
  return {PackageEfiBytes("package bootmgfw"), PackageEfiBytes("package bootmgr"),
          PackageEfiBytes("package bootmgfw")};
}

std::vector<std::optional<std::string>> Present(const std::vector<std::string>& files) {
  return {files.begin(), files.end()};
}

std::vector<std::optional<std::string>> Files(SimMachine& m, const char16_t* const (&paths)[3]) {
  std::vector<std::optional<std::string>> files;
  for (const char16_t* path : paths) files.push_back(m.FileBytes(path));
  return files;
}

// What the refresh leaves beside the targets and in the package folder while it works.
std::vector<std::string> SideFiles(SimMachine& m) {
  std::vector<std::string> found;
  for (const char16_t* dir : {u"Z:\\EFI\\Boot", u"Z:\\EFI\\Microsoft\\Boot", u"C:\\WINPE"})
    if (std::optional<std::string> host = m.HostPath(dir))
      for (const auto& entry : std::filesystem::directory_iterator(*host))
        if (entry.path().string().ends_with(".lwpnew"))
          found.push_back(entry.path().string());
  return found;
}

// Each target holds one whole boot manager: the one it had, or the package's.
void ExpectWholeBootManagers(SimMachine& m, const std::vector<std::string>& before) {
  const std::vector<std::string> package = Package();
  for (int i = 0; i < 3; ++i) {
    std::optional<std::string> bytes = m.FileBytes(kTargets[i]);
    EXPECT_TRUE(bytes == before[i] || bytes == package[i])
        << ToUtf8(kTargets[i]) << " holds " << (bytes ? bytes->substr(0, 40) : "nothing");
  }
}

// The calls a clean run of `run` makes on a machine prepared by `prepare`.
size_t CountCalls(const std::function<void(BootMachine&)>& prepare,
                  const std::function<void(BootMachine&)>& run) {
  BootMachine machine(kWin7);
  machine.Start();
  prepare(machine);
  machine.m().ClearCalls();
  run(machine);
  return machine.m().Calls().size();
}

struct StartCase {
  const char* name;
  std::function<void(BootMachine&)> prepare;
  std::vector<std::string> before;  // the targets before the refresh
};

std::vector<StartCase> Starts() {
  std::vector<std::string> updated = Originals();
  updated[0] = "newer bootmgfw";
  return {
      {"first refresh", [](BootMachine&) {}, Originals()},
      // Windows replaced its boot manager after an earlier refresh: the kept original gives way
      // to the newer one, never before the newer one is safe.
      {"refresh after Windows updated its boot manager",
       [](BootMachine& b) {
         ASSERT_TRUE(RefreshEfiBootManager(kPackageOnC, u'Z'));
         ASSERT_TRUE(b.m().PutFile(u"Z:\\EFI\\Microsoft\\Boot\\Bootmgfw.efi", "newer bootmgfw"));
       },
       [&] {
         std::vector<std::string> now = Package();
         now[0] = "newer bootmgfw";
         return now;
       }()},
  };
}

TEST(EfiRefreshPower, AStopAtAnyCallLeavesWholeBootManagersAndTheNextRunHeals) {
  for (const StartCase& start : Starts()) {
    // What /remove must give back: the originals, or the newer boot manager where Windows put one.
    std::vector<std::string> originals = Originals();
    if (start.before[0] == "newer bootmgfw")
      originals[0] = "newer bootmgfw";
    const size_t calls = CountCalls(
        start.prepare, [](BootMachine&) { ASSERT_TRUE(RefreshEfiBootManager(kPackageOnC, u'Z')); });
    for (size_t n = 1; n <= calls; ++n) {
      SCOPED_TRACE(std::string(start.name) + ", stopped after call " + std::to_string(n));
      BootMachine machine(kWin7);
      machine.Start();
      start.prepare(machine);
      SimMachine& m = machine.m();
      m.ClearCalls();
      m.StopAfterCall(n);
      // Stopped half-way: what it answers is not what is tested, the machine it leaves is.
      static_cast<void>(RefreshEfiBootManager(kPackageOnC, u'Z'));
      std::vector<SimCall> made = m.Calls();
      m.PowerCut();
      SCOPED_TRACE("last call " + made.back().Text());
      ExpectWholeBootManagers(m, start.before);

      ASSERT_TRUE(RefreshEfiBootManager(kPackageOnC, u'Z'));
      EXPECT_EQ(Files(m, kTargets), Present(Package()));
      EXPECT_EQ(std::vector<std::string>{}, SideFiles(m));
      EfiRestoreOutcome restored = RestoreEfiOriginals(kPackageOnC, u'Z');
      EXPECT_TRUE(restored.complete);
      EXPECT_EQ(Files(m, kTargets), Present(originals));
      EXPECT_EQ(Files(m, kBackups), std::vector<std::optional<std::string>>(3));
    }
  }
}

// An install that fails after the refresh puts the originals back; a stop during that is healed
// the same way.
TEST(EfiRefreshPower, AStopWhileAFailedInstallPutsTheOriginalsBackIsHealedToo) {
  auto applied = [](BootMachine&) {};
  const size_t calls = CountCalls(applied, [](BootMachine&) {
    EfiRefresh refresh(kPackageOnC);
    ASSERT_TRUE(refresh.Apply(u'Z'));
  });
  size_t applyCalls = 0;
  {
    BootMachine machine(kWin7);
    machine.Start();
    machine.m().ClearCalls();
    EfiRefresh refresh(kPackageOnC);
    ASSERT_TRUE(refresh.Apply(u'Z'));
    applyCalls = machine.m().Calls().size();
    refresh.Keep();
  }
  ASSERT_LT(applyCalls, calls);
  for (size_t n = applyCalls + 1; n <= calls; ++n) {
    SCOPED_TRACE("stopped after call " + std::to_string(n));
    BootMachine machine(kWin7);
    machine.Start();
    SimMachine& m = machine.m();
    m.ClearCalls();
    m.StopAfterCall(n);
    {
      EfiRefresh refresh(kPackageOnC);
      ASSERT_TRUE(refresh.Apply(u'Z'));
    }  // the install failed: the undo runs, and the machine stops in it
    m.PowerCut();
    ExpectWholeBootManagers(m, Originals());
    ASSERT_TRUE(RefreshEfiBootManager(kPackageOnC, u'Z'));
    EXPECT_TRUE(RestoreEfiOriginals(kPackageOnC, u'Z').complete);
    EXPECT_EQ(Files(m, kTargets), Present(Originals()));
    EXPECT_EQ(std::vector<std::string>{}, SideFiles(m));
  }
}

// What a stopped run left is settled by its content, never by a guess.
TEST(EfiRefreshPower, LeftoversAreSettledByContent) {
  const std::string partial = PackageEfiBytes("package bootmgfw").substr(0, 64);
  const char16_t* const bootmgfw = kTargets[0];
  const std::u16string staged = std::u16string(bootmgfw) + u".lwpnew";
  struct Case {
    const char* name;
    std::function<void(SimMachine&)> leave;
    std::optional<std::string> target;  // what the target holds after the refresh's recovery
    bool stagedGoes = true;
  } cases[] = {
      {"a staged copy beside its whole target goes",
       [&](SimMachine& m) { ASSERT_TRUE(m.PutFile(staged, partial)); }, "original bootmgfw"},
      {"a missing target gets its staged copy when that is the checked package file",
       [&](SimMachine& m) {
         ASSERT_TRUE(m.PutFile(staged, PackageEfiBytes("package bootmgfw")));
         std::filesystem::remove(*m.HostPath(bootmgfw));
       },
       PackageEfiBytes("package bootmgfw")},
      {"a missing target gets the kept original when its staged copy is partial",
       [&](SimMachine& m) {
         ASSERT_TRUE(m.PutFile(kBackups[0], "original bootmgfw"));
         ASSERT_TRUE(m.PutFile(staged, partial));
         std::filesystem::remove(*m.HostPath(bootmgfw));
       },
       "original bootmgfw"},
      {"a partial staged copy with nothing kept is left for a person to judge",
       [&](SimMachine& m) {
         ASSERT_TRUE(m.PutFile(staged, partial));
         std::filesystem::remove(*m.HostPath(bootmgfw));
       },
       std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BootMachine machine(kWin7);
    machine.Start();
    SimMachine& m = machine.m();
    c.leave(m);
    ASSERT_TRUE(m.PutFile(std::u16string(kBackups[1]) + u".lwpnew", "half a backup"));
    EXPECT_TRUE(RecoverEfiLeftovers(
        kPackageOnC, u'Z', {{u"C:\\WINPE\\bootmgfw.efi", PackageEfiBytes("package bootmgfw")}}));
    EXPECT_EQ(c.target, m.FileBytes(bootmgfw));
    EXPECT_EQ(!c.stagedGoes, m.FileBytes(staged).has_value());
    EXPECT_FALSE(m.FileBytes(std::u16string(kBackups[1]) + u".lwpnew"));
    EXPECT_EQ("original bootmgr", m.FileBytes(kTargets[1]));
  }
}

TEST(EfiRefreshPower, TheRemovePutsTheOriginalsBackOnce) {
  BootMachine machine(kWin7);
  machine.Start();
  SimMachine& m = machine.m();
  // Nothing kept: nothing to do.
  EfiRestoreOutcome nothing = RestoreEfiOriginals(kPackageOnC, u'Z');
  EXPECT_TRUE(nothing.complete);
  EXPECT_TRUE(nothing.notes.empty());

  constexpr uint32_t kReadOnlyHidden = win::FILE_ATTRIBUTE_READONLY_ | win::FILE_ATTRIBUTE_HIDDEN_;
  ASSERT_TRUE(m.PutAttributes(kTargets[2], kReadOnlyHidden));
  ASSERT_TRUE(RefreshEfiBootManager(kPackageOnC, u'Z'));
  EXPECT_EQ(Files(m, kBackups), Present(Originals()));
  // A second refresh keeps the originals, not the package's files it finds in place.
  ASSERT_TRUE(RefreshEfiBootManager(kPackageOnC, u'Z'));
  EXPECT_EQ(Files(m, kBackups), Present(Originals()));

  EfiRestoreOutcome restored = RestoreEfiOriginals(kPackageOnC, u'Z');
  EXPECT_TRUE(restored.complete);
  EXPECT_EQ(6u, restored.notes.size());  // three put back, three copies deleted
  EXPECT_EQ(Files(m, kTargets), Present(Originals()));
  EXPECT_EQ(Files(m, kBackups), std::vector<std::optional<std::string>>(3));
  // The originals' attributes come back with them.
  EXPECT_EQ(kReadOnlyHidden,
            ValueOf(m.files().GetFileAttributes(kTargets[2])).value_or(0) & kReadOnlyHidden);
  EXPECT_TRUE(RestoreEfiOriginals(kPackageOnC, u'Z').notes.empty());
}

// The originals survive whatever happens to the package between the install and the remove.
TEST(EfiRefreshPower, KeptOriginalsAreNeverLost) {
  const std::vector<std::optional<std::string>> none(3);
  auto refresh = [](SimMachine&) { ASSERT_TRUE(RefreshEfiBootManager(kPackageOnC, u'Z')); };
  struct Case {
    const char* name;
    std::function<void(SimMachine&)> before;  // the machine before the last refresh
    std::function<void(SimMachine&)> after;   // then, before the remove
  } cases[] = {
      // The targets hold the first package's boot managers, not the originals.
      {"a second install with another package", refresh,
       [](SimMachine& m) {
         ASSERT_TRUE(m.PutFile(u"C:\\WINPE\\bootmgfw.efi", PackageEfiBytes("second bootmgfw")));
         ASSERT_TRUE(m.PutFile(u"C:\\WINPE\\bootmgr.efi", PackageEfiBytes("second bootmgr")));
         ListInManifest(m, u'C', {"WINPE.WIM", "BOOT.SDI", "bootmgr.efi", "bootmgfw.efi"});
         ASSERT_TRUE(RefreshEfiBootManager(kPackageOnC, u'Z'));
         EXPECT_EQ(PackageEfiBytes("second bootmgr"), m.FileBytes(kTargets[1]));
       }},
      // Moved aside as unsafe, the package folder takes nothing the remove needs.
      {"the package folder moved aside", [](SimMachine&) {},
       [](SimMachine& m) {
         ASSERT_TRUE(m.files().MoveFileEx(u"C:\\WINPE", u"C:\\WINPE.untrusted-1", 0));
       }},
      // An earlier version kept the originals in the package folder: the next refresh moves them
      // beside their targets.
      {"originals an earlier version kept",
       [](SimMachine& m) {
         const std::vector<std::string> originals = Originals();
         for (int i = 0; i < 3; ++i) {
           ASSERT_TRUE(m.PutFile(kOldBackups[i], originals[i]));
           ASSERT_TRUE(m.PutFile(kTargets[i], Package()[i]));
         }
       },
       [&](SimMachine& m) { EXPECT_EQ(Files(m, kOldBackups), none); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BootMachine machine(kWin7);
    machine.Start();
    SimMachine& m = machine.m();
    c.before(m);
    ASSERT_TRUE(RefreshEfiBootManager(kPackageOnC, u'Z'));
    EXPECT_EQ(Files(m, kBackups), Present(Originals()));
    c.after(m);
    EfiRestoreOutcome restored = RestoreEfiOriginals(kPackageOnC, u'Z');
    EXPECT_TRUE(restored.complete);
    EXPECT_EQ(Files(m, kTargets), Present(Originals()));
    EXPECT_EQ(Files(m, kBackups), none);
  }
}

// A boot manager of the package with no original to put back is never a finished removal.
TEST(EfiRefreshPower, APackageBootManagerWithoutItsOriginalLeavesTheRemoveIncomplete) {
  BootMachine machine(kWin7);
  machine.Start();
  SimMachine& m = machine.m();
  ASSERT_TRUE(RefreshEfiBootManager(kPackageOnC, u'Z'));
  ASSERT_TRUE(m.files().DeleteFile(kBackups[0]));
  EfiRestoreOutcome restored = RestoreEfiOriginals(kPackageOnC, u'Z');
  EXPECT_FALSE(restored.complete);
  EXPECT_EQ(Package()[0], m.FileBytes(kTargets[0]));
  EXPECT_EQ(Originals()[1], m.FileBytes(kTargets[1]));
  // Asked again, it still says so: what tells the package's file is kept.
  EXPECT_FALSE(RestoreEfiOriginals(kPackageOnC, u'Z').complete);
}

}  // namespace
}  // namespace lwp
