/*
 * Asks a simulated Windows machine for privileges, firmware facts, GUIDs, version blocks, text
 * conversion and processes, and checks its answers and error codes against those expected of
 * Windows. Each test builds its own SimMachine, prepares it through setters on the machine itself,
 * then calls it through system(), firmware() or files(), the interfaces a program would use. What
 * a call leaves behind, such as a restart request, a sleep or a process run, is read back from the
 * machine. Steps inside a test depend on the state left by earlier ones, so their order matters.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/sim/sim_machine.h"
#include "tests/support/machine.h"
#include "tests/support/result_value.h"
#include "tests/support/sim_disks.h"

namespace lwp {
namespace {

using namespace win;

TEST(SimPrivileges, LookupAndAdjustAsWindowsAnswers) {
  SimMachine m;
  // Held is not the same as known: SeDebugPrivilege is left out here, yet its name can still be
  // looked up below, which is what lets the adjustment fail with "not all assigned".
  m.SetPrivilegesHeld({u"SeBackupPrivilege", u"SeShutdownPrivilege"});
  // Names are matched without regard to case, and 17 is the number Windows itself gives the backup
  // privilege.
  auto backup = m.system().LookupPrivilegeValue(u"sebackupprivilege");
  ASSERT_TRUE(backup);
  EXPECT_EQ(17u, backup->lowPart);
  EXPECT_EQ(ERROR_NO_SUCH_PRIVILEGE_,
            m.system().LookupPrivilegeValue(u"SeNoSuchPrivilege").error());

  auto token = m.system().OpenProcessToken(TOKEN_ADJUST_PRIVILEGES_ | TOKEN_QUERY_);
  ASSERT_TRUE(token);
  EXPECT_TRUE((*token)->AdjustPrivilege(*backup, SE_PRIVILEGE_ENABLED_));
  EXPECT_TRUE(m.PrivilegeEnabled(u"SeBackupPrivilege"));
  // A privilege the token lacks: Windows' call succeeds saying not all were assigned, and
  // nothing was enabled.
  EXPECT_EQ(ERROR_NOT_ALL_ASSIGNED_,
            (*token)
                ->AdjustPrivilege(*m.system().LookupPrivilegeValue(u"SeDebugPrivilege"),
                                  SE_PRIVILEGE_ENABLED_)
                .error());
  EXPECT_FALSE(m.PrivilegeEnabled(u"SeDebugPrivilege"));
  // A token opened for query only cannot adjust.
  auto query = m.system().OpenProcessToken(TOKEN_QUERY_);
  EXPECT_FALSE((*query)->AdjustPrivilege(*backup, SE_PRIVILEGE_ENABLED_));
  // The same open for query was used just above, so the error seen here can come only from the
  // injected failure.
  m.FailCall("OpenProcessToken", ERROR_ACCESS_DENIED_);
  EXPECT_EQ(ERROR_ACCESS_DENIED_, m.system().OpenProcessToken(TOKEN_QUERY_).error());
}

TEST(SimFacts, FirmwareProbeRestartAndGuids) {
  SimMachine m;
  // The same probe is asked under both kinds of firmware. ERROR_INVALID_FUNCTION_ is the answer of
  // a BIOS machine; under UEFI the call may still fail, but with a different error.
  m.SetFirmwareUefi(false);
  EXPECT_EQ(ERROR_INVALID_FUNCTION_,
            m.firmware()
                .GetFirmwareEnvironmentVariable(u"", u"{00000000-0000-0000-0000-000000000000}")
                .error());
  m.SetFirmwareUefi(true);
  WinError uefi =
      m.firmware()
          .GetFirmwareEnvironmentVariable(u"", u"{00000000-0000-0000-0000-000000000000}")
          .error();
  EXPECT_NE(ERROR_INVALID_FUNCTION_, uefi);
  // The probe's error can also be set directly, here to 0, in place of the one the firmware kind
  // would give.
  m.SetFirmwareProbeAnswer(0);
  EXPECT_EQ(0u, m.firmware()
                    .GetFirmwareEnvironmentVariable(u"", u"{00000000-0000-0000-0000-000000000000}")
                    .error());

  // Restart needs the shutdown privilege enabled, then is only recorded.
  EXPECT_EQ(ERROR_PRIVILEGE_NOT_HELD_,
            m.system().InitiateSystemShutdownEx(0, true, true, 0).error());
  m.SetPrivilegeEnabled(u"SeShutdownPrivilege", true);
  EXPECT_TRUE(m.system().InitiateSystemShutdownEx(0, true, true, 0x80020003));
  // Exactly one request: the call refused for want of the privilege left no record.
  ASSERT_EQ(1u, m.ShutdownRequests().size());
  EXPECT_TRUE(m.ShutdownRequests()[0].reboot);
  m.system().Sleep(100);
  EXPECT_EQ(std::vector<uint32_t>{100}, m.Sleeps());

  // Queued GUIDs come first; a seed repeats the random ones.
  Guid forced;
  forced.data1 = 0x12345678;
  m.QueueGuid(forced);
  // Seeding after queueing must not drop the queued GUID, which is still handed out first.
  m.SeedGuids(7);
  EXPECT_EQ(forced, ValueOf(m.system().CoCreateGuid()));
  Guid a = *m.system().CoCreateGuid();
  // Going back to seed 7 gives a again as the first GUID, so the queued one handed out earlier
  // used up no step of the random sequence.
  m.SeedGuids(7);
  EXPECT_EQ(a, ValueOf(m.system().CoCreateGuid()));
  // The top four bits of data3 hold the GUID's version, and 4 marks a random one: 0x4A31 & 0xF000
  // would give 0x4000.
  EXPECT_EQ(0x4000, a.data3 & 0xF000);
}

TEST(SimFacts, VersionBlocksAreFoundAsWindowsFindsThem) {
  SimMachine m;
  AddPlainVolumes(m);
  m.PutFile(u"C:\\Windows\\System32\\winload.exe", "MZ");
  m.PutFile(u"C:\\Windows\\System32\\plain.exe", "MZ");
  // The second group is the product version. The two differ only in the last number, 1 against 2,
  // so reading the file version by mistake would show in words[5] below.
  SimVersionInfo info{{10, 0, 19041, 1}, {10, 0, 19041, 2}};
  m.PutVersionInfo(u"C:\\Windows\\System32\\winload.exe", info);

  // The path is in another case than the one stored. A failed call becomes 0 here and is then
  // stopped by the size check.
  const uint32_t size =
      m.files().GetFileVersionInfoSize(u"c:\\windows\\system32\\WINLOAD.EXE").value_or(0);
  ASSERT_GT(size, 92u);
  auto block = m.files().GetFileVersionInfo(u"C:\\Windows\\System32\\winload.exe", size);
  ASSERT_TRUE(block);
  EXPECT_EQ(size, block->size());
  EXPECT_EQ(size, uint32_t((*block)[0] | (*block)[1] << 8));  // wLength
  auto fixed = ValueOf(m.files().VerQueryRootValue(*block));
  ASSERT_TRUE(fixed);
  ASSERT_EQ(52u, fixed->size());
  // The 52 bytes are thirteen 32-bit words. They are copied out because a byte buffer need not be
  // aligned for reading words in place.
  uint32_t words[13];
  std::memcpy(words, fixed->data(), 52);
  EXPECT_EQ(0xFEEF04BDu, words[0]);
  EXPECT_EQ(0x000A0000u, words[4]);  // product version MS: 10.0
  EXPECT_EQ(0x4A610002u, words[5]);  // product version LS: 19041.2

  // A file without a version block, or none at all: a failure, never a size of 0.
  EXPECT_NE(0u, m.files().GetFileVersionInfoSize(u"C:\\Windows\\System32\\plain.exe").error());
  EXPECT_EQ(ERROR_FILE_NOT_FOUND_,
            m.files().GetFileVersionInfoSize(u"C:\\Windows\\System32\\absent.exe").error());

  // A wrong signature is handed back as it is: the reader decides.
  info.signature = 0x12345678;
  // This gives plain.exe a version block for the first time, so it has to come after the check
  // that the file has none.
  m.PutVersionInfo(u"C:\\Windows\\System32\\plain.exe", info);
  auto odd = m.files().GetFileVersionInfo(u"C:\\Windows\\System32\\plain.exe", 4096);
  // The signature is stored low byte first, so 0x12345678 begins with 0x78.
  EXPECT_EQ(0x78u, (*ValueOf(m.files().VerQueryRootValue(*odd)))[0]);
  EXPECT_FALSE(m.files().VerQueryRootValue({1, 0}));
}

TEST(SimFacts, AnsiCodePageConvertsAndReplacesWhatDoesNotFit) {
  SimMachine m;
  // A new machine starts with code page 936, in which each of these two Chinese characters takes
  // two bytes: D6 D0 and CE C4.
  EXPECT_EQ(936u, m.system().AnsiCodePage());
  EXPECT_EQ(std::string("\xD6\xD0\xCE\xC4"), ValueOf(m.system().WideToMultiByte(u"中文")));
  EXPECT_EQ(u"中文", ValueOf(m.system().MultiByteToWide("\xD6\xD0\xCE\xC4")));
  EXPECT_EQ(u"", ValueOf(m.system().MultiByteToWide("")));
  EXPECT_EQ("", ValueOf(m.system().WideToMultiByte(u"")));
  // A lead byte without its trail byte, and a character the code page lacks.
  EXPECT_EQ(u"a?", ValueOf(m.system().MultiByteToWide("a\x81")));
  EXPECT_EQ("x?y", ValueOf(m.system().WideToMultiByte(u"x\u0E01y")));
  // In 1252 the byte E9 is a whole character, while in 936 it would be a lead byte waiting for its
  // trail byte.
  m.SetAnsiCodePage(1252);
  EXPECT_EQ(u"caf\u00E9", ValueOf(m.system().MultiByteToWide("caf\xE9")));
}

TEST(SimProcesses, StartRegisteredProgramsOnlyWhenTheFileExists) {
  SimMachine m;
  AddPlainVolumes(m);
  m.PutFile(u"D:\\Windows\\System32\\bcdedit.exe", "MZ");
  m.PutFile(u"D:\\Windows\\System32\\other.exe", "MZ");
  // The folder exists on C: but holds no bcdedit.exe, so the later failure there is about the file
  // and not a missing folder.
  m.MakeFolders(u"C:\\Windows\\System32");
  std::u16string seen;
  // Registered by file name alone, without a machine or folder, and matched in any case. What the
  // function returns becomes the exit code of the run.
  RegisterSimProgramByName(u"BCDEDIT.EXE", [&](SimMachine& machine, const SimProcessRun& run) {
    seen = run.commandLine;
    return 3u;
  });
  auto started = m.system().CreateProcess(u"D:\\windows\\system32\\bcdedit.exe",
                                          u"bcdedit /timeout 3", SW_HIDE_);
  ASSERT_TRUE(started);
  EXPECT_TRUE((*started)->WaitInfinite());
  EXPECT_EQ(u"bcdedit /timeout 3", seen);
  // No program is registered for other.exe. The file exists, so the start succeeds, and the run is
  // recorded with exit code 0.
  EXPECT_TRUE(m.system().CreateProcess(u"D:\\Windows\\System32\\other.exe", u"other", SW_HIDE_));
  auto runs = m.Processes();
  ASSERT_EQ(2u, runs.size());
  EXPECT_EQ(3u, runs[0].exitCode);
  EXPECT_EQ(0u, runs[1].exitCode);
  EXPECT_EQ(SW_HIDE_, runs[0].showWindow);

  EXPECT_EQ(ERROR_FILE_NOT_FOUND_,
            m.system()
                .CreateProcess(u"C:\\Windows\\System32\\bcdedit.exe", u"bcdedit", SW_HIDE_)
                .error());
  // A machine's own program for a path comes before the one chosen by file name.
  m.RegisterProgram(u"D:\\Windows\\System32\\BCDEDIT.exe",
                    [](SimMachine&, const SimProcessRun&) { return 9u; });
  // The earlier runs variable is a copy, so the list is fetched again to see this run at its end.
  m.system().CreateProcess(u"D:\\Windows\\System32\\bcdedit.exe", u"bcdedit", SW_HIDE_);
  EXPECT_EQ(9u, m.Processes().back().exitCode);
}

}  // namespace
}  // namespace lwp
