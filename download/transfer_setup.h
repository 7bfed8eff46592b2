// What every HTTPS transfer handle of the download shares, for the single-stream file transfer,
// the memory fetch and the ranges fetched in parallel alike: one place sets TLS verification,
// HTTPS-only redirects, the proxy, the routes, the low-speed window and the progress relay, so
// no connection of a download is ever set up with less.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <memory>
#include <string>

#include "download/pc_proxy.h"
#include "download/transfer_settings.h"
#include "system/step_result.h"

namespace lwp {

struct ProgressRelay;

struct EasyCleanup {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;

struct ListCleanup {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using StringList = std::unique_ptr<curl_slist, ListCleanup>;

// The settings of one transfer, applied to its handles and kept alive until they are gone. One
// setup may serve several handles of the same download.
class TransferSetup {
 public:
  // Copies `settings`: the transfer goes on with what it started with.
  explicit TransferSetup(const TransferSettings& settings);

  long LowSpeedBytes() const { return settings_.lowSpeedBytes; }
  long LowSpeedSeconds() const { return settings_.lowSpeedSeconds; }
  const TransferSettings& Settings() const { return settings_; }
  const ProxyChoice& Proxy() const { return proxy_; }

  // The options every transfer shares: the URL, redirects that stay on HTTPS and end, full
  // peer and host verification, no signals (the transfers run off the main thread), and the
  // PC's proxy for the URL.
  bool Apply(CURL* curl, const char* url);

  // Apply, and what a transfer into a package file adds: the low-speed window (a server that
  // stalls or trickles ends the transfer; there is no overall limit, since a package file may
  // take long on a slow line) and, with a relay, the progress callback that also reads the
  // user's stop.
  bool ApplyFileOptions(CURL* curl, const char* url, ProgressRelay* relay);

 private:
  TransferSettings settings_;
  StringList routes_;
  bool complete_ = true;
  ProxyChoice proxy_;
};

// The room a package file has on its drive: what it may grow to is its length now plus the free
// space less the reserve. The simulated and the real drive both count the file's present bytes
// as used already.
struct FileRoom {
  std::u16string root;  // "C:\\"
  uint64_t freeBytes = 0;
};

// DownloadFreeSpace when the drive or its free space cannot be read, DownloadNoRoom when the
// free space is within the reserve.
StepResult ReadFileRoom(const std::u16string& path, FileRoom& room);

// The HTTP status of the last answer; 0 when there was none.
long ResponseStatus(CURL* curl);

inline bool IsErrorStatus(long status) {
  return status >= 400;
}

// Text for the log from a URL or libcurl's messages: ASCII as it is, any other byte as '?'
// (the log needs no code page for them).
std::u16string AsciiText(const char* text);

}  // namespace lwp
