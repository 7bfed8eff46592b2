// The network area of the platform: the proxy settings of the user and of the machine.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"
#include "platform/win_types.h"

namespace lwp {

// A proxy setting as WinHTTP answers it: the proxy list ("host:port", or per scheme
// "http=host:port;https=host:port"; entries separated by ';' or blanks) and the names that go
// straight to the server ("<local>", "*.example.com"). An empty list is no proxy.
struct ProxySetting {
  std::u16string proxy;
  std::u16string bypass;
};

// The signed-in user's Internet settings (WinHttpGetIEProxyConfigForCurrentUser).
struct UserProxySettings {
  bool autoDetect = false;   // find the configuration script by WPAD
  std::u16string scriptUrl;  // the automatic configuration script; empty: none
  ProxySetting fixed;        // the proxy server set by hand
};

// Proxy settings (WinHTTP), reached through `Sys().network()`.
class Network {
 public:
  virtual ~Network() = default;

  // WinHttpGetIEProxyConfigForCurrentUser.
  virtual Result<UserProxySettings> GetUserProxySettings() = 0;
  // WinHttpGetProxyForUrl in a session of its own: the proxy that automatic detection and/or the
  // configuration script at `scriptUrl` give for `url` (an empty list: straight to the server).
  // Fails when neither could be found or run (the WinHTTP error; a script server that asked for
  // a logon it did not get: ERROR_WINHTTP_LOGIN_FAILURE). With `autoLogon` the
  // signed-in user's logon answers such a server (fAutoLogonIfChallenged); it is refused
  // together with `autoDetect` (ERROR_INVALID_PARAMETER): whoever answers detection on the
  // network never gets the user's credentials.
  virtual Result<ProxySetting> GetProxyForUrl(const std::u16string& url, bool autoDetect,
                                              const std::u16string& scriptUrl, bool autoLogon) = 0;
  // WinHttpGetDefaultProxyConfiguration: the machine-wide setting ("netsh winhttp set proxy").
  virtual Result<ProxySetting> GetMachineProxy() = 0;
};

}  // namespace lwp
