// The network settings of the simulated machine: the user's Internet settings, what automatic
// detection or a configuration script answers, the machine-wide WinHTTP setting and the account
// the program runs as.
#include "platform/sim/sim_internal.h"

namespace lwp {

void SimMachine::SetProxyModel(const ProxyModel& model) {
  std::lock_guard lock(mu_);
  network_.model_ = model;
}

// The account is the system area's fact; the proxy model holds it beside the settings that
// depend on it.
bool SimSystem::RunsAsLocalSystem() {
  m_.Record("RunsAsLocalSystem", {});
  std::lock_guard lock(m_.mu_);
  return m_.network_.model_.localSystem;
}

Result<UserProxySettings> SimNetwork::GetUserProxySettings() {
  m_.Record("GetUserProxySettings", {});
  if (WinError e = m_.Failing("GetUserProxySettings"))
    return Fail(e);
  std::lock_guard lock(m_.mu_);
  return model_.user;
}

Result<ProxySetting> SimNetwork::GetProxyForUrl(const std::u16string& url, bool autoDetect,
                                                const std::u16string& scriptUrl, bool autoLogon) {
  m_.Record("GetProxyForUrl",
            {Utf8(url), autoDetect ? "detect" : "-", Utf8(scriptUrl), autoLogon ? "logon" : "-"});
  if (WinError e = m_.Failing("GetProxyForUrl"))
    return Fail(e);
  // As the real platform: the logon is never offered where detection may be asked.
  if (autoLogon && (autoDetect || scriptUrl.empty()))
    return Fail(win::ERROR_INVALID_PARAMETER_);
  std::lock_guard lock(m_.mu_);
  if ((!autoDetect && scriptUrl.empty()) || !model_.automatic)
    return Fail(win::ERROR_WINHTTP_AUTODETECTION_FAILED_);
  // WinHTTP tries detection first: when it is asked for, its script is the one that answers.
  using Logon = ProxyModel::Logon;
  const bool asked = model_.asksLogon == (autoDetect ? Logon::Detected : Logon::Configured);
  if (asked && !autoLogon)
    return Fail(win::ERROR_WINHTTP_LOGIN_FAILURE_);
  return *model_.automatic;
}

Result<ProxySetting> SimNetwork::GetMachineProxy() {
  m_.Record("GetMachineProxy", {});
  if (WinError e = m_.Failing("GetMachineProxy"))
    return Fail(e);
  std::lock_guard lock(m_.mu_);
  return model_.machine;
}

}  // namespace lwp
