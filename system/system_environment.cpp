#include "system/system_environment.h"

#include <string>

#include "platform/firmware.h"
#include "platform/platform.h"
#include "platform/system_services.h"

namespace lwp {

namespace {

// What the disk inventory, the BCD store (backup/restore opens), firmware variables and the
// restart need; a privilege the token lacks simply stays off.
const char16_t* const kPrivileges[] = {
    u"SeLoadDriverPrivilege",    u"SeDebugPrivilege",
    u"SeBackupPrivilege",        u"SeRestorePrivilege",
    u"SeSecurityPrivilege",      u"SeSystemEnvironmentPrivilege",
    u"SeManageVolumePrivilege",  u"SeAssignPrimaryTokenPrivilege",
    u"SeIncreaseQuotaPrivilege", u"SeTakeOwnershipPrivilege",
    u"SeShutdownPrivilege",      u"SeProfileSingleProcessPrivilege",
    u"SeImpersonatePrivilege",
};

}  // namespace

uint32_t SystemEnvironment::windowsMajor() const {
  return Sys().system().ReadKernelSharedData().ntMajorVersion;
}
uint32_t SystemEnvironment::windowsMinor() const {
  return Sys().system().ReadKernelSharedData().ntMinorVersion;
}
uint32_t SystemEnvironment::windowsBuild() const {
  return Sys().system().ReadKernelSharedData().ntBuildNumber;
}

char16_t WindowsDriveLetter() {
  std::u16string root = Sys().system().ReadKernelSharedData().ntSystemRoot;
  return root.empty() ? 0 : root[0];
}

Result<> EnablePrivilege(const char16_t* name) {
  if (!name)
    return Fail(win::ERROR_INVALID_PARAMETER_);
  auto token = Sys().system().OpenProcessToken(win::TOKEN_ADJUST_PRIVILEGES_ | win::TOKEN_QUERY_);
  if (!token)
    return Fail(token.error());
  auto luid = Sys().system().LookupPrivilegeValue(name);
  if (!luid)
    return Fail(luid.error());
  return (*token)->AdjustPrivilege(*luid, win::SE_PRIVILEGE_ENABLED_);
}

bool ProbeFirmwareIsUefi() {
  // Legacy BIOS has no firmware variables at all and says so with ERROR_INVALID_FUNCTION; UEFI
  // answers the empty name with some other error (or succeeds).
  Result<> probe = Sys().firmware().GetFirmwareEnvironmentVariable(
      u"", u"{00000000-0000-0000-0000-000000000000}");
  return probe.error() != win::ERROR_INVALID_FUNCTION_;
}

void EnableProgramPrivileges() {
  // A privilege that cannot be enabled fails the step that needs it, with its own error.
  for (const char16_t* privilege : kPrivileges) (void)EnablePrivilege(privilege);
}

SystemEnvironment ReadSystemEnvironment() {
  SystemEnvironment environment;
  environment.firmwareIsUefi = ProbeFirmwareIsUefi();
  environment.insideWinPE = DetectWinPE();
  environment.windowsDrive = WindowsDriveLetter();
  return environment;
}

}  // namespace lwp
