// The network area of the real platform: the proxy settings through WinHTTP (win32_proxy.cpp).
#pragma once

#include <string>

#include "platform/network.h"

namespace lwp::win32 {

class Win32Network final : public Network {
 public:
  Result<UserProxySettings> GetUserProxySettings() override;
  Result<ProxySetting> GetProxyForUrl(const std::u16string& url, bool autoDetect,
                                      const std::u16string& scriptUrl, bool autoLogon) override;
  Result<ProxySetting> GetMachineProxy() override;
};

}  // namespace lwp::win32
