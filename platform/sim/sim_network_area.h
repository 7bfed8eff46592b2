// The simulated machine's network settings (sim_proxy.cpp): the user's Internet settings, what
// automatic detection or a configuration script answers, and the machine-wide WinHTTP setting.
// It records into its machine's one call sequence and takes the machine's lock.
#pragma once

#include <optional>
#include <string>

#include "platform/network.h"

namespace lwp {

class SimMachine;

class SimNetwork final : public Network {
 public:
  // The proxy settings. Until set: a user without a proxy, a machine without one, detection and
  // scripts finding nothing, not the local system account.
  struct ProxyModel {
    UserProxySettings user;
    // What detection or the script answers for every URL; none: the lookup fails with
    // ERROR_WINHTTP_AUTODETECTION_FAILED (12180).
    std::optional<ProxySetting> automatic;
    // Which script's server asks who is there before it hands the script over: the one
    // detection finds or the one the user's settings name. A lookup of that script without the
    // logon fails with ERROR_WINHTTP_LOGIN_FAILURE (12015).
    enum class Logon { NotAsked, Detected, Configured };
    Logon asksLogon = Logon::NotAsked;
    ProxySetting machine;
    bool localSystem = false;  // answered by the system area's RunsAsLocalSystem
  };

  explicit SimNetwork(SimMachine& machine) : m_(machine) {}
  SimNetwork(const SimNetwork&) = delete;
  SimNetwork& operator=(const SimNetwork&) = delete;

  Result<UserProxySettings> GetUserProxySettings() override;
  Result<ProxySetting> GetProxyForUrl(const std::u16string& url, bool autoDetect,
                                      const std::u16string& scriptUrl, bool autoLogon) override;
  Result<ProxySetting> GetMachineProxy() override;

 private:
  // The machine sets the model; the system area answers RunsAsLocalSystem from it.
  friend class SimMachine;
  friend class SimSystem;

  SimMachine& m_;
  ProxyModel model_;
};

}  // namespace lwp
