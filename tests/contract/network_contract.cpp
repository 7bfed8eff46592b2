// The lookup of the proxy for a URL: the signed-in user's logon is offered only to a
// configuration script the settings name, never where detection may find the script.
#include "platform/network.h"
#include "tests/contract/contract_ground.h"

namespace lwp::contract {
namespace {

using ContractProxy = Contract;

TEST_F(ContractProxy, TheLogonIsOfferedOnlyToAConfiguredScript) {
  struct Case {
    bool detect;
    const char16_t* script;
  } cases[] = {
      {true, u""},
      {true, u"http://127.0.0.1:1/proxy.pac"},
      {false, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.detect);
    Result<ProxySetting> proxy =
        Sys().network().GetProxyForUrl(u"https://winpe.example.com/x", c.detect, c.script, true);
    EXPECT_FALSE(proxy);
    EXPECT_EQ(proxy.error(), win::ERROR_INVALID_PARAMETER_);
  }
}

}  // namespace
}  // namespace lwp::contract
