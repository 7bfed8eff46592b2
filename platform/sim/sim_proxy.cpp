// The network settings of the simulated machine: the user's Internet settings, what automatic
// detection or a configuration script answers, the machine-wide WinHTTP setting and the account
// the program runs as.
#include "platform/sim/sim_internal.h"

namespace lwp {

void SimMachine::SetProxyModel(const ProxyModel& model) {
  std::lock_guard lock(mu_);
  proxy_ = model;
}

std::optional<UserProxySettings> SimMachine::GetUserProxySettings() {
  Record("GetUserProxySettings", {});
  if (WinError e = Failing("GetUserProxySettings"))
    return SetLastError(e), std::nullopt;
  std::lock_guard lock(mu_);
  return proxy_.user;
}

std::optional<ProxySetting> SimMachine::GetProxyForUrl(const std::u16string& url, bool autoDetect,
                                                       const std::u16string& scriptUrl,
                                                       bool autoLogon) {
  Record("GetProxyForUrl",
         {Utf8(url), autoDetect ? "detect" : "-", Utf8(scriptUrl), autoLogon ? "logon" : "-"});
  if (WinError e = Failing("GetProxyForUrl"))
    return SetLastError(e), std::nullopt;
  // As the real platform: the logon is never offered where detection may be asked.
  if (autoLogon && (autoDetect || scriptUrl.empty()))
    return SetLastError(win::ERROR_INVALID_PARAMETER_), std::nullopt;
  std::lock_guard lock(mu_);
  if ((!autoDetect && scriptUrl.empty()) || !proxy_.automatic)
    return SetLastError(win::ERROR_WINHTTP_AUTODETECTION_FAILED_), std::nullopt;
  // WinHTTP tries detection first: when it is asked for, its script is the one that answers.
  using Logon = ProxyModel::Logon;
  const bool asked = proxy_.asksLogon == (autoDetect ? Logon::Detected : Logon::Configured);
  if (asked && !autoLogon)
    return SetLastError(win::ERROR_WINHTTP_LOGIN_FAILURE_), std::nullopt;
  return proxy_.automatic;
}

std::optional<ProxySetting> SimMachine::GetMachineProxy() {
  Record("GetMachineProxy", {});
  if (WinError e = Failing("GetMachineProxy"))
    return SetLastError(e), std::nullopt;
  std::lock_guard lock(mu_);
  return proxy_.machine;
}

bool SimMachine::RunsAsLocalSystem() {
  Record("RunsAsLocalSystem", {});
  std::lock_guard lock(mu_);
  return proxy_.localSystem;
}

}  // namespace lwp
