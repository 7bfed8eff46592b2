// The network settings of the simulated machine: the user's Internet settings, what automatic
// detection or a configuration script answers, the machine-wide WinHTTP setting and the account
// the program runs as.
#include "platform/sim/sim_internal.h"

namespace lwp {

namespace {
constexpr WinError kAutodetectionFailed = 12180;  // ERROR_WINHTTP_AUTODETECTION_FAILED
}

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
                                                       const std::u16string& scriptUrl) {
  Record("GetProxyForUrl", {Utf8(url), autoDetect ? "detect" : "-", Utf8(scriptUrl)});
  if (WinError e = Failing("GetProxyForUrl"))
    return SetLastError(e), std::nullopt;
  std::lock_guard lock(mu_);
  if ((!autoDetect && scriptUrl.empty()) || !proxy_.automatic)
    return SetLastError(kAutodetectionFailed), std::nullopt;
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
