// Child processes started hidden and waited for, and the process token's privileges.
#include "platform/files.h"
#include "platform/system_services.h"
#include "tests/contract/contract_ground.h"
#include "tests/support/result_value.h"

namespace lwp::contract {
namespace {

using namespace win;

using ContractProcesses = Contract;

TEST_F(ContractProcesses, StartsTheProgramHiddenAndWaitsForItsEnd) {
  const std::u16string marker = Path(u"ran.txt");
  const std::u16string program = ground().ChildProgram();
  ASSERT_TRUE(Sys().files().PathFileExists(program)) << Narrow(program);
  // The first word is only the name the program sees; the program started is the application
  // name.
  Result<std::unique_ptr<Process>> child =
      Sys().system().CreateProcess(program, u"bcdedit \"" + marker + u"\" 300", SW_HIDE_);
  ASSERT_TRUE(child) << child.error();
  ASSERT_TRUE((*child)->WaitInfinite());
  // The marker is written after a pause: seeing it proves the wait lasted to the end.
  EXPECT_EQ(Read(marker), "flags=1 show=0 argv0=bcdedit");
  EXPECT_EQ(ValueOf((*child)->ExitCode()), std::optional<uint32_t>(7u));
}

TEST_F(ContractProcesses, AMissingProgramFailsToStart) {
  Result<std::unique_ptr<Process>> child =
      Sys().system().CreateProcess(Path(u"bcdedit.exe"), u"bcdedit /timeout 3", SW_HIDE_);
  EXPECT_FALSE(child);
  EXPECT_EQ(child.error(), ERROR_FILE_NOT_FOUND_);
}

TEST_F(ContractProcesses, PrivilegesAreLookedUpAndEnabled) {
  Result<std::unique_ptr<Token>> token =
      Sys().system().OpenProcessToken(TOKEN_ADJUST_PRIVILEGES_ | TOKEN_QUERY_);
  ASSERT_TRUE(token) << token.error();
  // The well-known identifiers of the two privileges the BCD work needs, whatever the case.
  Result<Luid> backup = Sys().system().LookupPrivilegeValue(u"sebackupprivilege");
  Result<Luid> restore = Sys().system().LookupPrivilegeValue(u"SeRestorePrivilege");
  ASSERT_TRUE(backup && restore);
  EXPECT_EQ(backup->lowPart, 17u);
  EXPECT_EQ(restore->lowPart, 18u);
  EXPECT_TRUE((*token)->AdjustPrivilege(*backup, SE_PRIVILEGE_ENABLED_));
  EXPECT_EQ(Sys().system().LookupPrivilegeValue(u"SeNoSuchPrivilege").error(),
            ERROR_NO_SUCH_PRIVILEGE_);
}

}  // namespace
}  // namespace lwp::contract
