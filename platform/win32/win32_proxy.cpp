// The network settings the transfers read: WinHTTP's reading of the user's Internet settings,
// the proxy a configuration script or automatic detection gives for a URL, the machine-wide
// WinHTTP setting, and whether the program runs as the local system account.
#include "platform/win32/win32_internal.h"

#include <winhttp.h>

namespace lwp::win32 {

namespace {

// The strings WinHTTP hands over are the caller's to free with GlobalFree.
using UniqueGlobalText = UniqueOwner<wchar_t*, GlobalFree>;
using UniqueInternet = UniqueOwner<HINTERNET, WinHttpCloseHandle>;

// How long a configuration script may take to arrive, per phase: a proxy lookup must not hold a
// download for long when the script's server is gone.
constexpr int kScriptTimeoutMs = 10000;

ProxySetting TakeProxyInfo(WINHTTP_PROXY_INFO& info) {
  UniqueGlobalText proxy(info.lpszProxy);
  UniqueGlobalText bypass(info.lpszProxyBypass);
  if (info.dwAccessType == WINHTTP_ACCESS_TYPE_NO_PROXY)
    return {};
  return {U(proxy.get()), U(bypass.get())};
}

}  // namespace

Result<UserProxySettings> Win32Network::GetUserProxySettings() {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
  if (!WinHttpGetIEProxyConfigForCurrentUser(&config))
    return Fail(GetLastError());
  UniqueGlobalText script(config.lpszAutoConfigUrl);
  UniqueGlobalText proxy(config.lpszProxy);
  UniqueGlobalText bypass(config.lpszProxyBypass);
  UserProxySettings settings;
  settings.autoDetect = config.fAutoDetect != FALSE;
  settings.scriptUrl = U(script.get());
  settings.fixed = {U(proxy.get()), U(bypass.get())};
  return settings;
}

Result<ProxySetting> Win32Network::GetProxyForUrl(const std::u16string& url, bool autoDetect,
                                                  const std::u16string& scriptUrl, bool autoLogon) {
  // Detection takes the script from whoever answers WPAD on the network: the user's logon goes
  // only to the script server the settings name.
  if (HasEmbeddedNul(url) || HasEmbeddedNul(scriptUrl) || (autoLogon && autoDetect) ||
      (autoLogon && scriptUrl.empty()))
    return Fail(ERROR_INVALID_PARAMETER);
  UniqueInternet session(WinHttpOpen(L"localwinpe", WINHTTP_ACCESS_TYPE_NO_PROXY,
                                     WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session)
    return Fail(GetLastError());
  WinHttpSetTimeouts(session.get(), kScriptTimeoutMs, kScriptTimeoutMs, kScriptTimeoutMs,
                     kScriptTimeoutMs);
  WINHTTP_AUTOPROXY_OPTIONS options{};
  if (autoDetect) {
    options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
    options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
  }
  if (!scriptUrl.empty()) {
    options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
    options.lpszAutoConfigUrl = W(scriptUrl);
  }
  // A script server inside the company may ask who is there; the caller asks again with the
  // signed-in user's logon only after a lookup without it failed for that reason.
  options.fAutoLogonIfChallenged = autoLogon ? TRUE : FALSE;
  WINHTTP_PROXY_INFO info{};
  if (!WinHttpGetProxyForUrl(session.get(), W(url), &options, &info))
    return Fail(GetLastError());
  return TakeProxyInfo(info);
}

Result<ProxySetting> Win32Network::GetMachineProxy() {
  WINHTTP_PROXY_INFO info{};
  if (!WinHttpGetDefaultProxyConfiguration(&info))
    return Fail(GetLastError());
  return TakeProxyInfo(info);
}

bool Win32System::RunsAsLocalSystem() {
  HANDLE raw = nullptr;
  if (!::OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw))
    return false;
  UniqueHandle token(raw);
  // TOKEN_USER and the SID it points to, in one buffer of pointer alignment.
  std::vector<void*> buffer(64);
  DWORD size = 0;
  if (!GetTokenInformation(token.get(), TokenUser, buffer.data(),
                           DWORD(buffer.size() * sizeof(void*)), &size))
    return false;
  const TOKEN_USER* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
  return IsWellKnownSid(user->User.Sid, WinLocalSystemSid) != FALSE;
}

}  // namespace lwp::win32
