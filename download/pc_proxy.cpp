#include "download/pc_proxy.h"

#include <cstdlib>
#include <optional>
#include <vector>

#include "platform/network.h"
#include "platform/system_services.h"
#include "system/run_log.h"
#include "text/ascii.h"
#include "text/wide.h"

namespace lwp {

namespace {

// A list's entries: separated by ';' or blanks, empty ones dropped.
std::vector<std::string> Entries(const std::u16string& list) {
  std::vector<std::string> entries;
  std::string current;
  for (char16_t c : list) {
    if (c == u';' || c == u' ' || c == u'\t' || c == u'\r' || c == u'\n') {
      if (!current.empty())
        entries.push_back(current);
      current.clear();
    } else {
      // Proxy names and exception patterns are host names: anything else makes the entry
      // unusable rather than a different name.
      current.push_back(c < 0x80 ? char(c) : '\x01');
    }
  }
  if (!current.empty())
    entries.push_back(current);
  return entries;
}

// "*" matches any run of characters, everything else itself without regard to case.
bool WildcardMatch(const std::string& pattern, const std::string& text) {
  size_t p = 0, t = 0, star = std::string::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && AsciiLower(pattern[p]) == AsciiLower(text[t])) {
      ++p;
      ++t;
    } else if (star != std::string::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// A proxy entry as libcurl takes it: "host:port" without a scheme, plain HTTP only. Empty for
// anything else (a SOCKS or HTTPS proxy scheme, a stray character).
std::string UsableProxy(std::string entry) {
  const size_t scheme = entry.find("://");
  if (scheme != std::string::npos) {
    if (AsciiLower(entry.substr(0, scheme)) != "http")
      return {};
    entry = entry.substr(scheme + 3);
  }
  while (!entry.empty() && entry.back() == '/') entry.pop_back();
  for (char c : entry) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '.' || c == '-' || c == ':' || c == '[' ||
                         c == ']' || c == '_';
    if (!allowed)
      return {};
  }
  return entry;
}

// The proxy a WinHTTP answer gives for `url`: none when its exception list sends the host direct.
std::string ProxyOfSetting(const ProxySetting& setting, const std::string& url) {
  if (BypassesProxy(setting.bypass, HostOfUrl(url)))
    return {};
  return ProxyForHttps(setting.proxy);
}

}  // namespace

std::string ProxyForHttps(const std::u16string& list) {
  std::string plain;
  for (const std::string& entry : Entries(list)) {
    const size_t equals = entry.find('=');
    if (equals == std::string::npos) {
      if (plain.empty())
        plain = UsableProxy(entry);
      continue;
    }
    if (AsciiLower(entry.substr(0, equals)) == "https") {
      std::string chosen = UsableProxy(entry.substr(equals + 1));
      if (!chosen.empty())
        return chosen;
    }
  }
  return plain;
}

bool BypassesProxy(const std::u16string& bypass, const std::string& host) {
  if (host.empty())
    return false;
  for (const std::string& entry : Entries(bypass)) {
    if (AsciiLower(entry) == "<local>") {
      if (host.find('.') == std::string::npos && host.find(':') == std::string::npos)
        return true;
      continue;
    }
    // An exception may carry a scheme ("https://*.corp") or a port; the host part decides.
    std::string pattern = entry;
    if (size_t scheme = pattern.find("://"); scheme != std::string::npos)
      pattern = pattern.substr(scheme + 3);
    if (WildcardMatch(pattern, host))
      return true;
  }
  return false;
}

std::string HostOfUrl(const std::string& url) {
  size_t start = url.find("://");
  if (start == std::string::npos)
    return {};
  start += 3;
  size_t end = url.find_first_of("/?#", start);
  std::string authority = url.substr(start, end == std::string::npos ? end : end - start);
  if (size_t at = authority.rfind('@'); at != std::string::npos)
    authority = authority.substr(at + 1);
  if (!authority.empty() && authority.front() == '[') {
    size_t close = authority.find(']');
    return close == std::string::npos ? std::string() : AsciiLower(authority.substr(0, close + 1));
  }
  return AsciiLower(authority.substr(0, authority.find(':')));
}

bool ProxyEnvironmentSet() {
  for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    const char* value = std::getenv(name);
    if (value && *value)
      return true;
  }
  return false;
}

ProxyChoice ChooseProxy(const std::string& url) {
  if (ProxyEnvironmentSet())
    return {ProxyChoice::Source::Environment, {}};
  if (Sys().system().RunsAsLocalSystem()) {
    Result<ProxySetting> machine = Sys().network().GetMachineProxy();
    std::string proxy = machine ? ProxyOfSetting(*machine, url) : std::string();
    return {proxy.empty() ? ProxyChoice::Source::None : ProxyChoice::Source::Machine, proxy};
  }
  Result<UserProxySettings> user = Sys().network().GetUserProxySettings();
  if (!user)
    return {};
  // The automatic configuration comes first, as in the browser; when it finds nothing (no
  // script reachable, nothing detected) the fixed proxy still applies.
  if (user->autoDetect || !user->scriptUrl.empty()) {
    const std::u16string wideUrl(url.begin(), url.end());
    Result<ProxySetting> resolved =
        Sys().network().GetProxyForUrl(wideUrl, user->autoDetect, user->scriptUrl, false);
    // A script server that asks who is there gets the user's logon only when it is the one the
    // settings name: anyone on the network can answer detection, and the program runs as an
    // administrator. The configured script alone is asked again, with the logon.
    if (!resolved && resolved.error() == win::ERROR_WINHTTP_LOGIN_FAILURE_) {
      if (!user->scriptUrl.empty())
        resolved = Sys().network().GetProxyForUrl(wideUrl, false, user->scriptUrl, true);
      else
        LogLine(
            u"proxy: the detected configuration script asked for a logon, which is given "
            u"only to a configured one");
    }
    if (resolved) {
      std::string proxy = ProxyOfSetting(*resolved, url);
      return {ProxyChoice::Source::UserScript, proxy};
    }
  }
  if (user->fixed.proxy.empty())
    return {};
  return {ProxyChoice::Source::UserFixed, ProxyOfSetting(user->fixed, url)};
}

std::u16string DescribeProxy(const ProxyChoice& choice) {
  const char16_t* from = u"";
  switch (choice.source) {
    case ProxyChoice::Source::Environment:
      return u"proxy from the environment";
    case ProxyChoice::Source::None:
      return u"no proxy";
    case ProxyChoice::Source::UserFixed:
      from = u"the user's Internet settings";
      break;
    case ProxyChoice::Source::UserScript:
      from = u"the user's automatic configuration";
      break;
    case ProxyChoice::Source::Machine:
      from = u"the machine's WinHTTP setting";
      break;
  }
  if (choice.proxy.empty())
    return std::u16string(u"no proxy (direct by ") + from + u")";
  return u"proxy " + std::u16string(choice.proxy.begin(), choice.proxy.end()) + u" (" + from + u")";
}

}  // namespace lwp
