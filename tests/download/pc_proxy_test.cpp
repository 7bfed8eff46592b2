#include "download/pc_proxy.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "download/transfer.h"
#include "platform/network.h"
#include "platform/sim/sim_machine.h"
#include "system/run_log.h"
#include "tests/download/download_fixture.h"

namespace lwp {
namespace {

constexpr const char* kProxyVariables[] = {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"};

// The proxy variables of the test's own environment are put aside while it runs, since libcurl
// and the choice read the real ones.
class ProxyVariablesCleared {
 public:
  ProxyVariablesCleared() {
    for (const char* name : kProxyVariables) {
      const char* value = std::getenv(name);
      saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
      unsetenv(name);
    }
  }
  ~ProxyVariablesCleared() {
    for (size_t i = 0; i < saved_.size(); ++i) {
      if (saved_[i])
        setenv(kProxyVariables[i], saved_[i]->c_str(), 1);
      else
        unsetenv(kProxyVariables[i]);
    }
  }

 private:
  std::vector<std::optional<std::string>> saved_;
};

TEST(ProxyLists, TheHttpsEntryOrTheFirstPlainOne) {
  struct Case {
    const char16_t* list;
    const char* proxy;
  } cases[] = {
      {u"", ""},
      {u"10.0.0.1:8080", "10.0.0.1:8080"},
      {u"http=a:1;https=b:2", "b:2"},
      {u"a:1 b:2", "a:1"},
      {u"https=b:2;c:3", "b:2"},
      {u"c:3;HTTPS=b:2", "b:2"},
      {u"https=http://b:2/", "b:2"},
      {u"http=a:1", ""},           // a proxy for plain HTTP only
      {u"socks=s:1080", ""},       // no SOCKS from these settings
      {u"https://b:2", ""},        // a TLS proxy: not what WinHTTP's lists mean
      {u"\u043f\u0440:80", ""},    // not a host name
      {u"bad\"entry;b:2", "b:2"},  // an entry with a stray quote is passed over
  };
  for (const Case& c : cases) EXPECT_EQ(ProxyForHttps(c.list), c.proxy);
}

TEST(ProxyLists, ExceptionsSendAHostStraightToTheServer) {
  struct Case {
    const char16_t* bypass;
    const char* host;
    bool direct;
  } cases[] = {
      {u"<local>", "intranet", true},
      {u"<local>", "winpe.example.com", false},
      {u"*.corp.example", "dl.corp.example", true},
      {u"*.corp.example", "corp.example", false},
      {u"10.*", "10.1.2.3", true},
      {u"WinPE.Example.COM", "winpe.example.com", true},
      {u"a.example;  *.b.example", "x.b.example", true},
      {u"https://*.corp", "a.corp", true},
      {u"", "winpe.example.com", false},
      {u"*", "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(BypassesProxy(c.bypass, c.host), c.direct) << c.host;
}

TEST(ProxyLists, HostOfUrl) {
  EXPECT_EQ(HostOfUrl("https://user@WinPE.Example.com:8443/x"), "winpe.example.com");
  EXPECT_EQ(HostOfUrl("https://h?x=/y"), "h");
  EXPECT_EQ(HostOfUrl("https://[::1]:443/"), "[::1]");
  EXPECT_EQ(HostOfUrl("no scheme"), "");
}

// Which setting decides, machine by machine.
TEST(ChooseProxy, TheSettingThatApplies) {
  ProxyVariablesCleared cleared;
  using Source = ProxyChoice::Source;
  const std::string url = "https://winpe.example.com/files/WINPE.WIM";
  SimMachine::ProxyModel fixed;
  fixed.user.fixed = {u"http=h:1;https=fixed:3128", u"<local>"};
  SimMachine::ProxyModel bypassed = fixed;
  bypassed.user.fixed.bypass = u"*.example.com";
  SimMachine::ProxyModel script = fixed;
  script.user.scriptUrl = u"http://wpad/wpad.dat";
  script.automatic = ProxySetting{u"script:8080", u""};
  SimMachine::ProxyModel scriptSaysDirect = script;
  scriptSaysDirect.automatic = ProxySetting{};
  SimMachine::ProxyModel scriptMissing = script;
  scriptMissing.automatic.reset();  // the lookup fails: the fixed proxy applies
  SimMachine::ProxyModel system = fixed;
  system.localSystem = true;
  system.machine = {u"machine:8080", u""};
  SimMachine::ProxyModel systemWithout = fixed;
  systemWithout.localSystem = true;
  struct Case {
    const char* what;
    SimMachine::ProxyModel model;
    Source source;
    const char* proxy;
  } cases[] = {
      {"nothing set", {}, Source::None, ""},
      {"fixed", fixed, Source::UserFixed, "fixed:3128"},
      {"fixed, host excepted", bypassed, Source::UserFixed, ""},
      {"script", script, Source::UserScript, "script:8080"},
      {"script says direct", scriptSaysDirect, Source::UserScript, ""},
      {"script not found", scriptMissing, Source::UserFixed, "fixed:3128"},
      {"SYSTEM", system, Source::Machine, "machine:8080"},
      {"SYSTEM without a machine proxy", systemWithout, Source::None, ""},
  };
  for (const Case& c : cases) {
    SimMachine machine;
    ScopedPlatform scoped(machine);
    machine.SetProxyModel(c.model);
    ProxyChoice choice = ChooseProxy(url);
    EXPECT_EQ(choice.source, c.source) << c.what;
    EXPECT_EQ(choice.proxy, c.proxy) << c.what;
  }

  // The environment wins over every setting of the PC.
  SimMachine machine;
  ScopedPlatform scoped(machine);
  machine.SetProxyModel(fixed);
  setenv("https_proxy", "http://127.0.0.1:1", 1);
  EXPECT_EQ(ChooseProxy(url).source, Source::Environment);
}

// A script server that asks who is there gets the user's logon only when the settings name it:
// a detected one (whoever answers WPAD) gets none, and gives no proxy; a configured one is asked
// again with the logon, without detection.
TEST(ChooseProxy, TheLogonGoesOnlyToAConfiguredScript) {
  ProxyVariablesCleared cleared;
  using Source = ProxyChoice::Source;
  using Logon = SimMachine::ProxyModel::Logon;
  const std::string url = "https://winpe.example.com/files/WINPE.WIM";
  struct Case {
    const char* what;
    bool detect;
    const char16_t* script;
    Logon asks;
    Source source;
    const char* proxy;
    std::vector<std::string> lookups;  // detection, script, logon of each lookup
  } cases[] = {
      {"detected script asks",
       true,
       u"",
       Logon::Detected,
       Source::UserFixed,
       "fixed:3128",
       {"detect  -"}},
      {"configured script asks",
       false,
       u"http://pac/p.pac",
       Logon::Configured,
       Source::UserScript,
       "script:8080",
       {"- http://pac/p.pac -", "- http://pac/p.pac logon"}},
      {"both set, the detected one asks",
       true,
       u"http://pac/p.pac",
       Logon::Detected,
       Source::UserScript,
       "script:8080",
       {"detect http://pac/p.pac -", "- http://pac/p.pac logon"}},
      {"nobody asks",
       false,
       u"http://pac/p.pac",
       Logon::NotAsked,
       Source::UserScript,
       "script:8080",
       {"- http://pac/p.pac -"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimMachine machine;
    ScopedPlatform scoped(machine);
    ResetRunLog();
    SimMachine::ProxyModel model;
    model.user.fixed = {u"fixed:3128", u""};
    model.user.autoDetect = c.detect;
    model.user.scriptUrl = c.script;
    model.automatic = ProxySetting{u"script:8080", u""};
    model.asksLogon = c.asks;
    machine.SetProxyModel(model);
    ProxyChoice choice = ChooseProxy(url);
    EXPECT_EQ(choice.source, c.source);
    EXPECT_EQ(choice.proxy, c.proxy);
    std::vector<std::string> lookups;
    for (const SimCall& call : machine.CallsNamed("GetProxyForUrl"))
      lookups.push_back(call.args[1] + " " + call.args[2] + " " + call.args[3]);
    EXPECT_EQ(lookups, c.lookups);
    // The log tells why a detected script gave no proxy.
    bool told = false;
    for (const std::u16string& line : PendingRunLogLines())
      told |= line.find(u"asked for a logon") != std::u16string::npos;
    EXPECT_EQ(told, c.asks == Logon::Detected && c.script[0] == 0);
  }
  ResetRunLog();
}

using ProxyTransfer = DownloadTest;

// The whole file arrives through the PC's proxy, in a CONNECT tunnel, with the server's
// certificate checked as always; a proxy that wants credentials fails the transfer and says so
// in the log; an excepted host goes straight to the server.
TEST_F(ProxyTransfer, ThroughThePcsProxy) {
  ProxyVariablesCleared cleared;
  const std::string content = PatternBytes(300000);
  const std::string url = Serve("/files/proxied.bin", content);
  const std::u16string target = u"C:\\WINPE\\proxied.bin";
  const std::string tunnel =
      "CONNECT 127.0.0.1:" + std::to_string(Server().HttpsPort()) + " HTTP/1.1";
  auto proxyAt = [](uint16_t port, const std::u16string& bypass) {
    SimMachine::ProxyModel model;
    const std::string proxy = "127.0.0.1:" + std::to_string(port);
    model.user.fixed = {std::u16string(proxy.begin(), proxy.end()), bypass};
    return model;
  };

  ResetRunLog();
  machine_.SetProxyModel(proxyAt(Server().ProxyPort(), u"<local>"));
  const size_t before = Server().ProxyLog().size();
  EXPECT_TRUE(DownloadToFile(url.c_str(), target, transfer_));
  EXPECT_TRUE(FileHolds(target, content));
  std::vector<std::string> log = Server().ProxyLog();
  ASSERT_EQ(log.size(), before + 1);
  EXPECT_EQ(log.back(), tunnel);

  machine_.SetProxyModel(proxyAt(Server().RefusingProxyPort(), u""));
  EXPECT_EQ(DownloadToFile(url.c_str(), u"C:\\WINPE\\refused.bin", transfer_).step(),
            Step::DownloadTransfer);
  EXPECT_FALSE(Exists(u"C:\\WINPE\\refused.bin"));
  EXPECT_EQ(Server().ProxyLog().size(), before + 2);

  machine_.SetProxyModel(
      proxyAt(Server().ProxyPort(),
              u"*.example.com;" + std::u16string(Server().Host().begin(), Server().Host().end())));
  EXPECT_TRUE(DownloadToFile(url.c_str(), u"C:\\WINPE\\direct.bin", transfer_));
  EXPECT_EQ(Server().ProxyLog().size(), before + 2);

  std::vector<std::string> lines;
  for (const std::u16string& line : PendingRunLogLines())
    lines.emplace_back(line.begin(), line.end());
  ASSERT_EQ(lines.size(), 3u);
  const std::string proxy = std::to_string(Server().ProxyPort());
  EXPECT_NE(lines[0].find("bytes, proxy 127.0.0.1:" + proxy + " (the user's Internet settings)"),
            std::string::npos)
      << lines[0];
  EXPECT_NE(lines[1].find("the proxy answered 407"), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find("no proxy (direct by the user's Internet settings)"), std::string::npos)
      << lines[2];
  ResetRunLog();
}

}  // namespace
}  // namespace lwp
