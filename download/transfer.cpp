#include "download/transfer.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "download/transfer_settings.h"
#include "platform/platform.h"
#include "system/package_folder.h"
#include "system/run_log.h"
#include "text/format.h"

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
  long LowSpeedBytes() const { return settings_.lowSpeedBytes; }
  long LowSpeedSeconds() const { return settings_.lowSpeedSeconds; }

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

// The drive root ("C:\") of a path that starts with a drive letter; empty for any other path.
std::u16string DriveRootOf(const std::u16string& path) {
  if (path.size() < 3 || path[1] != u':' || path[2] != u'\\')
    return {};
  return path.substr(0, 3);
}

// How long the file at `path`, now `length` bytes, may grow: its length plus the free space of
// its drive less the reserve. The simulated and the real drive both count the file's present
// bytes as used already.
StepResult FileLimit(const std::u16string& path, uint64_t length, uint64_t* limit) {
  const std::u16string root = DriveRootOf(path);
  if (root.empty())
    return StepResult::Failed(Step::DownloadNoRoom);
  std::optional<uint64_t> freeBytes = Sys().GetDiskFreeSpaceEx(root);
  if (!freeBytes)
    return StepResult::WindowsError(Step::DownloadNoRoom, Sys().LastError());
  if (*freeBytes <= kReservedFreeBytes)
    return StepResult::Failed(Step::DownloadNoRoom);
  *limit = length + (*freeBytes - kReservedFreeBytes);
  return {};
}

// What one transfer ended with, told from the libcurl code and what the callbacks saw.
StepResult TransferOutcome(CURLcode code, bool overLimit, bool stopped) {
  if (code == CURLE_OK)
    return {};
  if (stopped && code == CURLE_ABORTED_BY_CALLBACK)
    return StepResult::Failed(Step::DownloadStopped);
  if (overLimit)
    return StepResult::Failed(Step::DownloadTooLarge);
  // The length the server announced passes the limit: refused before any byte of the body.
  if (code == CURLE_FILESIZE_EXCEEDED)
    return StepResult::TransferError(Step::DownloadTooLarge, code);
  return StepResult::TransferError(Step::DownloadTransfer, code);
}

// Text for the log from a URL or libcurl's messages: ASCII as it is, any other byte as '?'
// (the log needs no code page for them).
std::u16string AsciiText(const char* text) {
  std::u16string out;
  for (; text && *text; ++text)
    out.push_back(static_cast<unsigned char>(*text) < 0x80 ? char16_t(*text) : u'?');
  return out;
}

// One line of the run log per file transfer: what the server answered (the HTTP status, which
// libcurl does not treat as a failure: an error page fails the CRC check later) and how the
// transfer ended, so a failed download can be told from the log.
void LogTransfer(CURL* curl, const char* url, CURLcode code, const FileTarget& target) {
  long status = 0;
  if (curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK)
    status = 0;
  std::u16string line = u"transfer of " + AsciiText(url) + Format(u": HTTP %d", {int(status)}) +
                        u", file at " + AsciiText(std::to_string(target.size).c_str()) + u" bytes";
  if (code != CURLE_OK)
    line += u", " + AsciiText(curl_easy_strerror(code));
  LogLine(line);
}

// The download shared by both file operations. `deleteOnFailure`, `window` and `stop` make the
// difference between them.
StepResult DownloadIntoFile(const char* url, const std::u16string& path, uint32_t share,
                            DownloadSink* window, const std::atomic<bool>* stop,
                            bool deleteOnFailure) {
  if (!IsHttpsUrl(url))
    return StepResult::Failed(Step::DownloadUrl);
  EasyHandle curl(curl_easy_init());
  if (!curl)
    return StepResult::TransferError(Step::DownloadTransfer, CURLE_FAILED_INIT);

  // Through the package folder's checks: a link planted under the file's name is refused, never
  // followed to a file elsewhere.
  Opened<Handle> file =
      OpenPackageFile(path, win::GENERIC_READ_ | win::GENERIC_WRITE_, share, win::OPEN_ALWAYS_);
  if (!file)
    return StepResult::From(Step::DownloadOpenFile, WinStatus::Failure(file.error));

  // A leftover of two bytes or more is continued where it ends; anything shorter is written
  // again from its start.
  bool ready = true;
  FileTarget target{file.object.get()};
  std::optional<uint64_t> length = file.object->Size();
  if (length && *length > 1) {
    ready =
        *length <= uint64_t(std::numeric_limits<curl_off_t>::max()) && file.object->SeekToEnd() &&
        curl_easy_setopt(curl.get(), CURLOPT_RESUME_FROM_LARGE, curl_off_t(*length)) == CURLE_OK;
    target.size = *length;
  }
  if (StepResult room = FileLimit(path, target.size, &target.limit); !room) {
    file.object.reset();
    if (deleteOnFailure)
      DeletePackageFile(path);
    return room;
  }
  // A body the server announces as longer than the room fails before it arrives; one without a
  // length, or longer than announced, is stopped by the write callback at the limit.
  const uint64_t room = target.limit - target.size;
  if (room <= uint64_t(std::numeric_limits<curl_off_t>::max())) {
    ready = ready &&
            curl_easy_setopt(curl.get(), CURLOPT_MAXFILESIZE_LARGE, curl_off_t(room)) == CURLE_OK;
  }

  TransferSetup setup;
  ProgressRelay relay{PostDownloadProgress, window, stop};
  ready = ready && setup.Apply(curl.get(), url);
  ready = ready && curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, WriteToFile) == CURLE_OK &&
          curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &target) == CURLE_OK;
  if (window || stop) {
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
  // A server that stalls or trickles ends the transfer after the settings' low-speed window;
  // there is no overall limit, since a package file may take long on a slow line.
  ready =
      ready &&
      curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_TIME, setup.LowSpeedSeconds()) == CURLE_OK &&
      curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_LIMIT, setup.LowSpeedBytes()) == CURLE_OK;

  // A handle that could not be set up fails as curl would on an option it refuses.
  const CURLcode code = ready ? curl_easy_perform(curl.get()) : CURLE_FAILED_INIT;
  LogTransfer(curl.get(), url, code, target);
  // A whole file is on the disk before anything can use it: the install points the next start
  // at it, and a power cut would otherwise leave the name with its data lost.
  if (code == CURLE_OK && !file.object->Flush()) {
    StepResult failed = StepResult::WindowsError(Step::DownloadPlaceFile, Sys().LastError());
    file.object.reset();
    if (deleteOnFailure)
      DeletePackageFile(path);
    return failed;
  }
  file.object.reset();
  curl.reset();
  if (code != CURLE_OK && deleteOnFailure)
    DeletePackageFile(path);
  return TransferOutcome(code, target.overLimit, stop && stop->load());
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

size_t WriteToFile(char* bytes, size_t size, size_t count, void* target) {
  if (count != 0 && size > std::numeric_limits<uint32_t>::max() / count)
    return 0;
  size_t total = size * count;
  FileTarget* file = static_cast<FileTarget*>(target);
  if (total > file->limit - std::min(file->size, file->limit)) {
    file->overLimit = true;
    return 0;
  }
  std::optional<uint32_t> written =
      file->file->Write(reinterpret_cast<const uint8_t*>(bytes), uint32_t(total));
  if (written)
    file->size += *written;
  // Anything short of the whole chunk (a full disk) ends the transfer with a write error.
  return written ? *written : 0;
}

size_t AppendToBuffer(char* bytes, size_t size, size_t count, void* target) {
  if (count != 0 && size > std::numeric_limits<size_t>::max() / count)
    return 0;
  size_t total = size * count;
  BufferTarget* buffer = static_cast<BufferTarget*>(target);
  if (total > size_t(buffer->limit - std::min(buffer->body->size, buffer->limit))) {
    buffer->overLimit = true;
    return 0;
  }
  return buffer->body->Append(bytes, total) ? total : 0;
}

int RelayProgress(void* relay, double dltotal, double dlnow, double ultotal, double ulnow) {
  const ProgressRelay* context = static_cast<const ProgressRelay*>(relay);
  if (context && context->stop && context->stop->load())
    return 1;
  if (dltotal < 0.1 || dlnow < 0.1)
    return 0;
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

MemoryBuffer FetchToMemory(const char* url, StepResult* failure) {
  MemoryBuffer none;
  auto fail = [&](StepResult why) {
    if (failure)
      *failure = why;
    return MemoryBuffer();
  };
  if (failure)
    *failure = {};
  if (!IsHttpsUrl(url))
    return fail(StepResult::Failed(Step::DownloadUrl));
  EasyHandle curl(curl_easy_init());
  if (!curl)
    return fail(StepResult::TransferError(Step::DownloadTransfer, CURLE_FAILED_INIT));

  MemoryBuffer body;
  if (!body.Start())
    return fail(StepResult::TransferError(Step::DownloadTransfer, CURLE_OUT_OF_MEMORY));
  BufferTarget target{&body};
  TransferSetup setup;
  bool ready = curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 10L) == CURLE_OK &&
               curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, 5L) == CURLE_OK &&
               curl_easy_setopt(curl.get(), CURLOPT_HTTPGET, 1L) == CURLE_OK &&
               curl_easy_setopt(curl.get(), CURLOPT_MAXFILESIZE_LARGE,
                                curl_off_t(kMaxFetchBytes)) == CURLE_OK &&
               setup.Apply(curl.get(), url) &&
               curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, AppendToBuffer) == CURLE_OK &&
               curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &target) == CURLE_OK;
  const CURLcode code = ready ? curl_easy_perform(curl.get()) : CURLE_FAILED_INIT;
  curl.reset();
  if (StepResult outcome = TransferOutcome(code, target.overLimit, false); !outcome)
    return fail(outcome);
  if (body.size == 0)
    return none;
  return body;
}

StepResult DownloadToFile(const char* url, const std::u16string& path) {
  return DownloadIntoFile(url, path, 0, nullptr, nullptr, true);
}

StepResult DownloadToFileWithProgress(const char* url, const std::u16string& path,
                                      DownloadSink* window, const std::atomic<bool>* stop) {
  return DownloadIntoFile(url, path, win::FILE_SHARE_WRITE_, window, stop, false);
}

}  // namespace lwp
