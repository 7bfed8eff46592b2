#include "download/transfer_setup.h"

#include <optional>

#include "download/transfer.h"
#include "platform/platform.h"
#include "platform/storage.h"

namespace lwp {

namespace {

constexpr long kFileBufferBytes = 256 * 1024;

// The drive root ("C:\") of a path that starts with a drive letter; empty for any other path.
std::u16string DriveRootOf(const std::u16string& path) {
  if (path.size() < 3 || path[1] != u':' || path[2] != u'\\')
    return {};
  return path.substr(0, 3);
}

}  // namespace

TransferSetup::TransferSetup(const TransferSettings& settings) : settings_(settings) {
  for (const HostRoute& route : settings_.routes) {
    std::string entry = route.host + ":" + std::to_string(route.port) + ":" + route.address + ":" +
                        std::to_string(route.toPort);
    curl_slist* grown = curl_slist_append(routes_.get(), entry.c_str());
    if (!grown) {
      complete_ = false;
      return;
    }
    routes_.release();
    routes_.reset(grown);
  }
}

bool TransferSetup::Apply(CURL* curl, const char* url) {
  bool ok = complete_;
  proxy_ = ChooseProxy(url);
  if (proxy_.source != ProxyChoice::Source::Environment) {
    // Set even when empty, which libcurl reads as "straight to the server". HTTPS goes through
    // the proxy in a CONNECT tunnel, so TLS and its checks stay between us and the server.
    const std::string proxy = proxy_.proxy.empty() ? std::string() : "http://" + proxy_.proxy;
    ok &= curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str()) == CURLE_OK;
    ok &= curl_easy_setopt(curl, CURLOPT_HTTPPROXYTUNNEL, 1L) == CURLE_OK;
  }
  ok &= curl_easy_setopt(curl, CURLOPT_URL, url) == CURLE_OK;
  ok &= curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK;
  ok &= curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK;
  ok &= curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK;
  ok &= curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects) == CURLE_OK;
  ok &= curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
  ok &= curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
  ok &= curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
  if (!settings_.caFile.empty()) {
    ok &= curl_easy_setopt(curl, CURLOPT_CAINFO, settings_.caFile.c_str()) == CURLE_OK;
  }
  if (settings_.nativeCa) {
    ok &= curl_easy_setopt(curl, CURLOPT_SSL_OPTIONS, long(CURLSSLOPT_NATIVE_CA)) == CURLE_OK;
  }
  if (routes_)
    ok &= curl_easy_setopt(curl, CURLOPT_CONNECT_TO, routes_.get()) == CURLE_OK;
  return ok;
}

bool TransferSetup::ApplyFileOptions(CURL* curl, const char* url, ProgressRelay* relay) {
  bool ok = Apply(curl, url);
  if (relay) {
    // The double-based progress callback is deprecated in favour of the curl_off_t one, but it
    // still works in every libcurl we build with, and doubles count bytes exactly here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    ok = ok && curl_easy_setopt(curl, CURLOPT_PROGRESSFUNCTION, RelayProgress) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_PROGRESSDATA, relay) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
#pragma GCC diagnostic pop
  }
  // Larger reads hand the file fewer, larger writes: each write is a system call (and a seek,
  // for a range).
  ok = ok && curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kFileBufferBytes) == CURLE_OK;
  ok = ok && curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, LowSpeedSeconds()) == CURLE_OK &&
       curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, LowSpeedBytes()) == CURLE_OK;
  return ok;
}

StepResult ReadFileRoom(const std::u16string& path, FileRoom& room) {
  room.root = DriveRootOf(path);
  if (room.root.empty())
    return StepResult::Failed(Step::DownloadFreeSpace);
  Result<uint64_t> freeBytes = Sys().storage().GetDiskFreeSpaceEx(room.root);
  if (!freeBytes)
    return StepResult::From(Step::DownloadFreeSpace, freeBytes);
  room.freeBytes = *freeBytes;
  if (room.freeBytes <= kReservedFreeBytes)
    return StepResult::Failed(Step::DownloadNoRoom);
  return {};
}

long ResponseStatus(CURL* curl) {
  long status = 0;
  if (curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK)
    return 0;
  return status;
}

std::u16string AsciiText(const char* text) {
  std::u16string out;
  for (; text && *text; ++text)
    out.push_back(static_cast<unsigned char>(*text) < 0x80 ? char16_t(*text) : u'?');
  return out;
}

}  // namespace lwp
