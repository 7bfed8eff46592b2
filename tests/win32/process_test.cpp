// Child processes started hidden and waited for, and the process token's privileges.
#include "win32_test_support.h"

namespace lwp::win32test {
namespace {

TEST(Win32Process, StartsTheProgramHiddenAndWaitsForItsEnd) {
  ScratchFolder folder;
  const std::u16string marker = folder.File(u"ran.txt");
  const std::u16string program = ProgramFolder() + u"\\stand_in.exe";
  ASSERT_TRUE(Win().PathFileExists(program)) << Narrow(program);

  // The first word is only the name the program sees; the program started is the application
  // name.
  Opened<Process> child =
      Win().CreateProcess(program, u"bcdedit \"" + marker + u"\" 300", win::SW_HIDE_);
  ASSERT_TRUE(child) << child.error;
  ASSERT_TRUE(child.object->WaitInfinite());

  // The marker is written after a 300 ms pause: seeing it proves the wait lasted to the end.
  EXPECT_EQ(ReadWholeFile(marker), "flags=1 show=0 argv0=bcdedit");
  // The stand-in ends with 7 once the marker is in place: the code the boot editor's caller reads.
  EXPECT_EQ(child.object->ExitCode(), std::optional<uint32_t>(7u));
}

TEST(Win32Process, AMissingProgramFailsToStart) {
  ScratchFolder folder;
  Opened<Process> child =
      Win().CreateProcess(folder.File(u"bcdedit.exe"), u"bcdedit /timeout 3", win::SW_HIDE_);
  EXPECT_FALSE(child);
  EXPECT_EQ(child.error, win::ERROR_FILE_NOT_FOUND_);
  EXPECT_EQ(Win().LastError(), win::ERROR_FILE_NOT_FOUND_);
}

TEST(Win32Privileges, LooksUpAndEnablesPrivileges) {
  Opened<Token> token = Win().OpenProcessToken(win::TOKEN_ADJUST_PRIVILEGES_ | win::TOKEN_QUERY_);
  ASSERT_TRUE(token) << token.error;

  // The well-known identifiers of the two privileges the BCD work needs.
  auto backup = Win().LookupPrivilegeValue(u"SeBackupPrivilege");
  auto restore = Win().LookupPrivilegeValue(u"SeRestorePrivilege");
  ASSERT_TRUE(backup);
  ASSERT_TRUE(restore);
  EXPECT_EQ(backup->lowPart, 17u);
  EXPECT_EQ(restore->lowPart, 18u);
  EXPECT_TRUE(token.object->AdjustPrivilege(*backup, win::SE_PRIVILEGE_ENABLED_));

  EXPECT_FALSE(Win().LookupPrivilegeValue(u"SeNoSuchPrivilege"));
  EXPECT_EQ(Win().LastError(), win::ERROR_NO_SUCH_PRIVILEGE_);
}

}  // namespace
}  // namespace lwp::win32test
