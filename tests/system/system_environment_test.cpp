/*
 * Checks what the program learns about the system it runs on: its privileges, firmware mode,
 * Windows drive and version, and whether it is inside WinPE. A ScopedPlatform makes a simulated
 * machine the one that the free functions ask. Table tests build a fresh machine for each row, so
 * no sign or setting carries over to the next. Where order matters, the tests read the machine's
 * call log as well as the answer.
 */
#include "system/system_environment.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/sim/sim_machine.h"
#include "tests/support/sim_disks.h"
#include "text/wide.h"

namespace lwp {
namespace {

const char16_t kControl[] = u"SYSTEM\\CurrentControlSet\\Control";
const char16_t kWinPeKey[] = u"SYSTEM\\CurrentControlSet\\Control\\WinPE";

class EnvironmentTest : public ::testing::Test {
 protected:
  SimMachine machine;

 private:
  // Declared after machine, so it is destroyed first and never outlives what it refers to.
  ScopedPlatform scope_{machine};
};

TEST_F(EnvironmentTest, StartEnablesTheThirteenPrivilegesInOrderAndSkipsOnesNotHeld) {
  // SeAssignPrimaryTokenPrivilege is not held by an administrator's token: it stays off and
  // the privileges after it are enabled all the same.
  EnableProgramPrivileges();
  // The lookups prove which privileges were tried and in what order; the loop at the end proves
  // which ones took effect. Both are needed, since the one not held is looked up but stays off.
  const std::vector<std::string> expected = {
      "SeLoadDriverPrivilege",    "SeDebugPrivilege",
      "SeBackupPrivilege",        "SeRestorePrivilege",
      "SeSecurityPrivilege",      "SeSystemEnvironmentPrivilege",
      "SeManageVolumePrivilege",  "SeAssignPrimaryTokenPrivilege",
      "SeIncreaseQuotaPrivilege", "SeTakeOwnershipPrivilege",
      "SeShutdownPrivilege",      "SeProfileSingleProcessPrivilege",
      "SeImpersonatePrivilege"};
  std::vector<std::string> looked;
  for (const SimCall& call : machine.CallsNamed("LookupPrivilegeValue"))
    looked.push_back(call.args.at(0));
  EXPECT_EQ(looked, expected);
  for (const std::string& name : expected) {
    SCOPED_TRACE(name);
    EXPECT_EQ(machine.PrivilegeEnabled(FromUtf8(name)), name != "SeAssignPrimaryTokenPrivilege");
  }
}

TEST_F(EnvironmentTest, EnablePrivilegeFailures) {
  EXPECT_FALSE(EnablePrivilege(nullptr));
  EXPECT_FALSE(EnablePrivilege(u"SeNoSuchPrivilege"));
  // A privilege the token lacks: Windows' call succeeds, but nothing was enabled.
  EXPECT_EQ(EnablePrivilege(u"SeTcbPrivilege").error(), win::ERROR_NOT_ALL_ASSIGNED_);
  // With the process token out of reach, even a privilege that the token holds cannot be turned
  // on.
  machine.FailCall("OpenProcessToken", win::ERROR_ACCESS_DENIED_);
  EXPECT_FALSE(EnablePrivilege(u"SeBackupPrivilege"));
  EXPECT_FALSE(machine.PrivilegeEnabled(u"SeBackupPrivilege"));
}

TEST_F(EnvironmentTest, FirmwareModeFromTheProbeError) {
  struct Case {
    bool uefi;
    // With no answer given, the simulated firmware replies according to uefi; 0 stands for a call
    // that succeeds.
    std::optional<WinError> answer;
    bool expected;
  };
  // Only ERROR_INVALID_FUNCTION means BIOS. The last row forces that error on a UEFI machine and
  // still expects false, so the error alone decides.
  const Case cases[] = {
      {false, std::nullopt, false},  // BIOS: ERROR_INVALID_FUNCTION
      {true, std::nullopt, true},    // UEFI: some other error
      {true, 0, true},               // the call succeeding is UEFI too
      {true, win::ERROR_PRIVILEGE_NOT_HELD_, true},
      {true, win::ERROR_INVALID_FUNCTION_, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.uefi << " " << c.answer.value_or(9999));
    SimMachine m;
    // Takes the place of the fixture's machine for this pass, so that the call count below starts
    // from zero.
    ScopedPlatform scope(m);
    m.SetFirmwareUefi(c.uefi);
    if (c.answer)
      m.SetFirmwareProbeAnswer(*c.answer);
    EXPECT_EQ(ReadSystemEnvironment().firmwareIsUefi, c.expected);
    ASSERT_EQ(m.CountCalls("GetFirmwareEnvironmentVariable"), 1u);
  }
}

TEST_F(EnvironmentTest, KernelFactsComeFromTheRunningSystem) {
  // A drive other than C: shows that the letter and both paths below come from the system root and
  // are not fixed.
  machine.SetSystemRoot(u"D:\\Windows");
  machine.SetVersion(6, 1, 7601);
  const SystemEnvironment env = ReadSystemEnvironment();
  EXPECT_EQ(env.windowsDrive, u'D');
  EXPECT_EQ(env.packages().localManifest, u"D:\\WINPE\\localwinpe.xml");
  EXPECT_EQ(env.bootEditor(), u"D:\\Windows\\System32\\bcdedit.exe");
  EXPECT_EQ(env.windowsMajor(), 6u);
  EXPECT_EQ(env.windowsMinor(), 1u);
  EXPECT_EQ(env.windowsBuild(), 7601u);
}

// --- WinPE signs ---------------------------------------------------------------------------------

SimDisk DiskWithOnePartition(uint32_t number) {
  SimDisk disk = SataDisk(number, 100 * kGiB, win::PARTITION_STYLE_MBR_);
  disk.partitions = {MbrEntry(1, 1, 50000)};
  return disk;
}

// An installed Windows on C:, whose volume the storage stack places on disk 0.
void InstalledWindows(SimMachine& m) {
  m.AddDisk(DiskWithOnePartition(0));
  m.AddVolume(VolumeOn(0, 1, u'C'));
}

std::vector<uint8_t> Bytes(std::initializer_list<uint8_t> bytes) {
  return bytes;
}

// The setup is a std::function so that a row can hold either a lambda or a plain function such as
// InstalledWindows.
struct WinPeCase {
  const char* name;
  std::function<void(SimMachine&)> setup;
  bool expected;
};

TEST_F(EnvironmentTest, DetectWinPeSignsEachAlone) {
  // Each row sets up one situation. The registry rows have no system volume at all; the row whose
  // volume does not open shows that this is no sign of WinPE, so there the registry value alone
  // decides. The text signs are matched by exact case, while the drive letter X counts in either
  // case.
  const WinPeCase cases[] = {
      {"installed Windows", InstalledWindows, false},
      {"system volume on no disk",
       [](SimMachine& m) {
         SimVolume ram = VolumeOn(0, 0, u'C');
         // The volume still opens but lies on no disk, as a RAM disk does; that is the sign, not a
         // failure to open.
         ram.extents.clear();
         m.AddVolume(ram);
       },
       true},
      {"device number fails but the extents answer",
       [](SimMachine& m) {
         m.AddDisk(DiskWithOnePartition(0));
         SimVolume c = VolumeOn(0, 1, u'C');
         // A failed device number must not be taken for a RAM disk while the extents still name a
         // disk.
         c.failing["GetDeviceNumber"] = win::ERROR_INVALID_FUNCTION_;
         m.AddVolume(c);
       },
       false},
      {"system volume spanning two disks",
       [](SimMachine& m) {
         m.AddDisk(DiskWithOnePartition(0));
         m.AddDisk(DiskWithOnePartition(1));
         SimVolume c = VolumeOn(0, 1, u'C');
         c.extents.push_back({1, 1});
         m.AddVolume(c);
       },
       false},
      {"system volume that does not open", [](SimMachine&) {}, false},
      {"InstRootDrive 1", [](SimMachine& m) { m.PutRegDword(kWinPeKey, u"InstRootDrive", 1); },
       true},
      {"InstRootDrive 0", [](SimMachine& m) { m.PutRegDword(kWinPeKey, u"InstRootDrive", 0); },
       false},
      {"InstRootDrive of 8 bytes",
       [](SimMachine& m) {
         // Eight bytes do not fit a four-byte read, so the value is ignored although its low bytes
         // say 1.
         m.PutRegValue(kWinPeKey, u"InstRootDrive", win::REG_QWORD_,
                       Bytes({1, 0, 0, 0, 0, 0, 0, 0}));
       },
       false},
      {"InstRootDrive of 1 byte",
       [](SimMachine& m) {
         // One byte does fit: it fills the low byte of the four and reads as 1. The type is not
         // looked at, since REG_BINARY works too.
         m.PutRegValue(kWinPeKey, u"InstRootDrive", win::REG_BINARY_, Bytes({1}));
       },
       true},
      {"WinPE key without InstRootDrive", [](SimMachine& m) { m.CreateRegKey(kWinPeKey); }, false},
      {"MININT among the start options",
       [](SimMachine& m) {
         m.PutRegString(kControl, u"SystemStartOptions", u" NOEXECUTE=OPTIN  MININT  REDIRECT");
       },
       true},
      {"minint in lower case",
       [](SimMachine& m) { m.PutRegString(kControl, u"SystemStartOptions", u" noexecute minint"); },
       false},
      {"MININT in the second string of a list",
       [](SimMachine& m) {
         // Shows two things at once: strings after the first are searched, and MININT counts even
         // inside a longer word.
         m.PutRegMultiString(kControl, u"SystemStartOptions", {u"NOEXECUTE=OPTIN", u"XMININTX"});
       },
       true},
      {"RAMDISK boot device",
       [](SimMachine& m) {
         m.PutRegString(kControl, u"SystemBootDevice", u"RAMDISK(0)\\partition(1)");
       },
       true},
      {"ramdisk in lower case",
       [](SimMachine& m) { m.PutRegString(kControl, u"SystemBootDevice", u"ramdisk(0)"); }, false},
      {"Windows on X:", [](SimMachine& m) { m.SetSystemRoot(u"X:\\Windows"); }, true},
      {"Windows on x:", [](SimMachine& m) { m.SetSystemRoot(u"x:\\windows"); }, true},
      {"Windows on Y:", [](SimMachine& m) { m.SetSystemRoot(u"Y:\\Windows"); }, false},
  };
  for (const WinPeCase& c : cases) {
    SCOPED_TRACE(c.name);
    SimMachine m;
    ScopedPlatform scope(m);
    // Runs after the scope is in place, and before either question is asked.
    c.setup(m);
    EXPECT_EQ(DetectWinPE(), c.expected);
    // The environment must agree with the direct call, as callers may use either one.
    EXPECT_EQ(ReadSystemEnvironment().insideWinPE, c.expected);
  }
}

// Keys opened by the registry signs, in order.
std::vector<std::string> OpenedKeys(const SimMachine& m) {
  std::vector<std::string> keys;
  // The first argument is the key's path. Opens that fail are listed too, so a key can appear here
  // without existing.
  for (const SimCall& call : m.CallsNamed("RegOpenKeyEx")) keys.push_back(call.args.at(0));
  return keys;
}

TEST_F(EnvironmentTest, DetectWinPeStopsAtTheFirstSign) {
  const std::string winPe = ToUtf8(kWinPeKey), control = ToUtf8(kControl);
  // Both later signs are set together and stay set to the end of the test, so each step below
  // shows an earlier sign winning over them.
  machine.PutRegString(kControl, u"SystemStartOptions", u"MININT");
  machine.PutRegString(kControl, u"SystemBootDevice", u"RAMDISK(0)");

  // Without the first two signs the start options decide; the boot device is never read.
  EXPECT_TRUE(DetectWinPE());
  // The WinPE key does not exist yet, but the attempt to open it is listed. A single entry for the
  // control key shows that the boot device was left unread.
  EXPECT_EQ(OpenedKeys(machine), (std::vector<std::string>{winPe, control}));

  // The WinPE key answers before the start options are read, through the 64-bit view with the
  // backup-restore option.
  machine.ClearCalls();
  machine.PutRegDword(kWinPeKey, u"InstRootDrive", 1);
  EXPECT_TRUE(DetectWinPE());
  EXPECT_EQ(OpenedKeys(machine), std::vector<std::string>{winPe});
  SimCall open = machine.CallsNamed("RegOpenKeyEx").at(0);
  EXPECT_EQ(open.options, win::REG_OPTION_BACKUP_RESTORE_);
  EXPECT_EQ(open.samDesired, win::KEY_WOW64_64KEY_ | win::KEY_QUERY_VALUE_);

  // A system volume on no disk decides before any registry read.
  machine.ClearCalls();
  SimVolume ram = VolumeOn(0, 0, u'C');
  ram.extents.clear();
  machine.AddVolume(ram);
  EXPECT_TRUE(DetectWinPE());
  // All three registry signs are still present, so an empty list can only mean that the disk check
  // came first and was enough.
  EXPECT_TRUE(OpenedKeys(machine).empty());
}

}  // namespace
}  // namespace lwp
