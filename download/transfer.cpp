#include "download/transfer.h"

#include <curl/curl.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "download/transfer_settings.h"
#include "platform/platform.h"

namespace lwp {

namespace {

struct EasyCleanup {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;

struct ListCleanup {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using StringList = std::unique_ptr<curl_slist, ListCleanup>;

// The settings of one transfer, applied to its handle and kept alive until the handle is gone.
class TransferSetup {
 public:
  TransferSetup() : settings_(CurrentTransferSettings()) {
    for (const HostRoute& route : settings_.routes) {
      std::string entry = route.host + ":" + std::to_string(route.port) + ":" + route.address +
                          ":" + std::to_string(route.toPort);
      curl_slist* grown = curl_slist_append(routes_.get(), entry.c_str());
      if (!grown) {
        complete_ = false;
        return;
      }
      routes_.release();
      routes_.reset(grown);
    }
  }

  // The options every transfer shares: the URL, redirects that stay on HTTPS and end, full
  // peer and host verification, no signals (the transfers run off the main thread).
  bool Apply(CURL* curl, const char* url) const {
    bool ok = complete_;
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

 private:
  TransferSettings settings_;
  StringList routes_;
  bool complete_ = true;
};

// The download shared by both file operations. `deleteOnFailure` and `window` make the
// difference between them.
StepResult DownloadIntoFile(const char* url, const std::u16string& path, uint32_t share,
                            DownloadSink* window, bool deleteOnFailure) {
  if (!IsHttpsUrl(url))
    return StepResult::Failed(Step::DownloadUrl);
  EasyHandle curl(curl_easy_init());
  if (!curl)
    return StepResult::TransferError(Step::DownloadTransfer, CURLE_FAILED_INIT);

  Opened<Handle> file = Sys().CreateFile(path, win::GENERIC_READ_ | win::GENERIC_WRITE_, share,
                                         win::OPEN_ALWAYS_, win::FILE_ATTRIBUTE_NORMAL_);
  if (!file)
    return StepResult::From(Step::DownloadOpenFile, WinStatus::Failure(file.error));

  // A leftover of two bytes or more is continued where it ends; anything shorter is written
  // again from its start.
  bool ready = true;
  std::optional<uint64_t> length = file.object->Size();
  if (length && *length > 1) {
    ready =
        *length <= uint64_t(std::numeric_limits<curl_off_t>::max()) && file.object->SeekToEnd() &&
        curl_easy_setopt(curl.get(), CURLOPT_RESUME_FROM_LARGE, curl_off_t(*length)) == CURLE_OK;
  }

  TransferSetup setup;
  ProgressRelay relay{PostDownloadProgress, window};
  ready = ready && setup.Apply(curl.get(), url);
  ready = ready && curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, WriteToFile) == CURLE_OK &&
          curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, file.object.get()) == CURLE_OK;
  if (window) {
    // The double-based progress callback is deprecated in favour of the curl_off_t one, but it
    // still works in every libcurl we build with, and doubles count bytes exactly here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    ready = ready &&
            curl_easy_setopt(curl.get(), CURLOPT_PROGRESSFUNCTION, RelayProgress) == CURLE_OK &&
            curl_easy_setopt(curl.get(), CURLOPT_PROGRESSDATA, &relay) == CURLE_OK &&
            curl_easy_setopt(curl.get(), CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
#pragma GCC diagnostic pop
  }
  // A stalled server ends the transfer after a minute below 30 bytes a second; there is no
  // overall limit, since a package file may take long on a slow line.
  ready = ready && curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_TIME, 60L) == CURLE_OK &&
          curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_LIMIT, 30L) == CURLE_OK;

  // A handle that could not be set up fails as curl would on an option it refuses.
  const CURLcode code = ready ? curl_easy_perform(curl.get()) : CURLE_FAILED_INIT;
  file.object.reset();
  curl.reset();
  if (code != CURLE_OK && deleteOnFailure)
    Sys().DeleteFile(path);
  return code == CURLE_OK ? StepResult() : StepResult::TransferError(Step::DownloadTransfer, code);
}

}  // namespace

bool InitTransferLibrary() {
  return curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK;
}

void CleanupTransferLibrary() {
  curl_global_cleanup();
}

bool IsHttpsUrl(const char* url) {
  if (!url)
    return false;
  static const char scheme[] = "https://";
  for (size_t i = 0; i + 1 < sizeof scheme; ++i) {
    char c = url[i];
    if (c >= 'A' && c <= 'Z')
      c = char(c - 'A' + 'a');
    if (c != scheme[i])
      return false;
  }
  return true;
}

// --- MemoryBuffer ---------------------------------------------------------------------------

MemoryBuffer::~MemoryBuffer() {
  std::free(data);
}

MemoryBuffer::MemoryBuffer(MemoryBuffer&& other) noexcept : data(other.data), size(other.size) {
  other.data = nullptr;
  other.size = 0;
}

MemoryBuffer& MemoryBuffer::operator=(MemoryBuffer&& other) noexcept {
  if (this != &other) {
    std::free(data);
    data = other.data;
    size = other.size;
    other.data = nullptr;
    other.size = 0;
  }
  return *this;
}

bool MemoryBuffer::Start() {
  std::free(data);
  data = static_cast<uint8_t*>(std::malloc(1));
  size = 0;
  return data != nullptr;
}

bool MemoryBuffer::Append(const void* bytes, size_t count) {
  if (count > size_t(std::numeric_limits<uint32_t>::max() - size))
    return false;
  void* grown = std::realloc(data, size_t(size) + count);
  if (!grown)
    return false;
  data = static_cast<uint8_t*>(grown);
  if (count)
    std::memcpy(data + size, bytes, count);
  size += uint32_t(count);
  return true;
}

uint8_t* MemoryBuffer::Release() {
  uint8_t* block = data;
  data = nullptr;
  size = 0;
  return block;
}

// --- callbacks --------------------------------------------------------------------------------

size_t WriteToFile(char* bytes, size_t size, size_t count, void* file) {
  if (count != 0 && size > std::numeric_limits<uint32_t>::max() / count)
    return 0;
  size_t total = size * count;
  std::optional<uint32_t> written =
      static_cast<Handle*>(file)->Write(reinterpret_cast<const uint8_t*>(bytes), uint32_t(total));
  // Anything short of the whole chunk (a full disk) ends the transfer with a write error.
  return written ? *written : 0;
}

size_t AppendToBuffer(char* bytes, size_t size, size_t count, void* buffer) {
  if (count != 0 && size > std::numeric_limits<size_t>::max() / count)
    return 0;
  size_t total = size * count;
  return static_cast<MemoryBuffer*>(buffer)->Append(bytes, total) ? total : 0;
}

int RelayProgress(void* relay, double dltotal, double dlnow, double ultotal, double ulnow) {
  if (dltotal < 0.1 || dlnow < 0.1)
    return 0;
  const ProgressRelay* context = static_cast<const ProgressRelay*>(relay);
  if (context && context->sink)
    context->sink(context->window, dltotal, dlnow);
  return 0;
}

void PostDownloadProgress(DownloadSink* window, double total, double received) {
  if (!(total > 1) || !(received > 1) || !window)
    return;
  // Doubles hold byte counts exactly far beyond any file; the clamp only guards the conversion.
  const double limit = 9.0e18;
  int64_t wholeTotal = int64_t(total < limit ? total : limit);
  int64_t wholeReceived = int64_t(received < limit ? received : limit);
  const int64_t room = std::numeric_limits<int32_t>::max();
  while (wholeTotal > room || wholeReceived > room) {
    wholeTotal >>= 1;
    wholeReceived >>= 1;
  }
  window->Post(WM_DOWN_PROGRESS, uint32_t(wholeTotal), int32_t(wholeReceived));
}

// --- operations ---------------------------------------------------------------------------------

MemoryBuffer FetchToMemory(const char* url) {
  MemoryBuffer none;
  if (!IsHttpsUrl(url))
    return none;
  EasyHandle curl(curl_easy_init());
  if (!curl)
    return none;

  MemoryBuffer body;
  if (!body.Start())
    return none;
  TransferSetup setup;
  bool ready = curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 10L) == CURLE_OK &&
               curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, 5L) == CURLE_OK &&
               curl_easy_setopt(curl.get(), CURLOPT_HTTPGET, 1L) == CURLE_OK &&
               setup.Apply(curl.get(), url) &&
               curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, AppendToBuffer) == CURLE_OK &&
               curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body) == CURLE_OK;
  bool ok = ready && curl_easy_perform(curl.get()) == CURLE_OK;
  curl.reset();
  if (!ok || body.size == 0)
    return none;
  return body;
}

StepResult DownloadToFile(const char* url, const std::u16string& path) {
  return DownloadIntoFile(url, path, 0, nullptr, true);
}

StepResult DownloadToFileWithProgress(const char* url, const std::u16string& path,
                                      DownloadSink* window) {
  return DownloadIntoFile(url, path, win::FILE_SHARE_WRITE_, window, false);
}

}  // namespace lwp
