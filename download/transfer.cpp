#include "download/transfer.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "download/parallel_transfer.h"
#include "download/pc_proxy.h"
#include "download/response_headers.h"
#include "download/resume_record.h"
#include "download/source_probe.h"
#include "download/transfer_settings.h"
#include "download/transfer_setup.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "system/package_folder.h"
#include "system/run_log.h"
#include "text/format.h"

namespace lwp {

namespace {

// What one transfer ended with, told from the libcurl code, the server's status and what the
// callbacks saw. `errorStatus` is an error status the server answered (0: none). A body past the
// limit is `pastLimit`: no room on the drive for a file, the cap for a manifest.
StepResult TransferOutcome(CURLcode code, long errorStatus, bool overLimit, bool stopped,
                           Step pastLimit) {
  if (errorStatus != 0)
    return StepResult::HttpStatusError(Step::DownloadStatus, uint32_t(errorStatus));
  if (code == CURLE_OK)
    return {};
  if (stopped && code == CURLE_ABORTED_BY_CALLBACK)
    return StepResult::Failed(Step::DownloadStopped);
  if (overLimit)
    return StepResult::Failed(pastLimit);
  // The length the server announced passes the limit: refused before any byte of the body.
  if (code == CURLE_FILESIZE_EXCEEDED)
    return StepResult::TransferError(pastLimit, code);
  return StepResult::TransferError(Step::DownloadTransfer, code);
}

// One line of the run log per file transfer: what the server answered and how the transfer
// ended, so a failed download can be told from the log.
void LogTransfer(CURL* curl, const char* url, CURLcode code, const FileTarget& target,
                 const ProxyChoice& proxy) {
  const long status = ResponseStatus(curl);
  std::u16string line = u"transfer of " + AsciiText(url) + Format(u": HTTP %d", {int(status)}) +
                        u", file at " + AsciiText(std::to_string(target.size).c_str()) +
                        u" bytes, " + DescribeProxy(proxy);
  // A proxy that refused the tunnel (one that wants credentials answers 407) says so here.
  long proxyStatus = 0;
  if (curl_easy_getinfo(curl, CURLINFO_HTTP_CONNECTCODE, &proxyStatus) == CURLE_OK &&
      proxyStatus >= 300)
    line += Format(u", the proxy answered %d", {int(proxyStatus)});
  if (code != CURLE_OK)
    line += u", " + AsciiText(curl_easy_strerror(code));
  LogLine(line);
}

std::u16string Decimal(uint64_t value) {
  return AsciiText(std::to_string(value).c_str());
}

// The sizes behind a file that does not fit, for the run log: the user sees only that the drive
// lacks space, the log says by how much.
void LogNoRoom(const char* url, const FileRoom& room, uint64_t present,
               const std::optional<uint64_t>& announced, uint64_t limit) {
  std::u16string line = u"no room for " + AsciiText(url) + u" on " + room.root + u": " +
                        Decimal(room.freeBytes) + u" bytes free, " + Decimal(kReservedFreeBytes) +
                        u" of them kept free, " + Decimal(present) + u" bytes of the file there";
  if (announced)
    line += u", the server announces " + Decimal(*announced) + u" more: " +
            Decimal(present + *announced) + u" bytes needed";
  else if (limit > present)
    line += u", the body went past the " + Decimal(limit - present) + u" bytes of room";
  LogLine(line);
}

// One request of a file download. With `record`, a leftover of the file is continued, on the
// condition that the server's file still has the recorded validator (If-Range); the answer says,
// beside the outcome, whether the server refused to continue it (it answered the range request
// with the whole file, libcurl's CURLE_RANGE_ERROR: the file changed, or ranges are not served).
// With `allowRanges`, a fresh download of a large file from a server that serves ranges is
// handed to FetchRanges instead: the transfer ends after the first answer's headers, which the
// answer's `ranges` describe.
struct FileAttempt {
  StepResult outcome;
  bool rangeRefused = false;
  std::optional<RangeSource> ranges = std::nullopt;
};

FileAttempt TransferIntoFile(const char* url, const std::u16string& path,
                             const TransferSettings& settings, uint32_t share, DownloadSink* window,
                             const std::atomic<bool>* stop, bool deleteOnFailure,
                             const std::optional<ResumeRecord>& record, bool allowRanges) {
  EasyHandle curl(curl_easy_init());
  if (!curl)
    return {StepResult::TransferError(Step::DownloadTransfer, CURLE_FAILED_INIT)};

  // Through the package folder's checks: a link or any file not of ours under the file's name is
  // removed, never followed or resumed.
  Result<std::unique_ptr<Handle>> file =
      OpenPackageFile(path, win::GENERIC_READ_ | win::GENERIC_WRITE_, share, win::OPEN_ALWAYS_);
  if (!file)
    return {StepResult::From(Step::DownloadOpenFile, Fail(file.error()))};

  // A leftover of two bytes or more is continued where it ends, with its record; anything
  // shorter is written again from its start. The opener has removed any leftover administrators
  // did not make in a folder that was theirs, so the start is the program's own (a CRC-32 over a
  // prefix someone chose proves nothing). What it cannot tell: a leftover and a record planted in
  // a folder an earlier version took over in place, which that version made the
  // administrators' own.
  bool ready = true;
  FileTarget target{file->get()};
  target.request = curl.get();
  Result<uint64_t> length = (*file)->Size();
  // A leftover is continued only with the record of the same URL that was written before its
  // first byte: anything longer than a byte there without one is of unknown origin, and goes.
  if (!record && length && *length > 1) {
    file->reset();
    if (Result<> gone = DeletePackageFile(path); !gone)
      return {StepResult::From(Step::DownloadOpenFile, gone)};
    file =
        OpenPackageFile(path, win::GENERIC_READ_ | win::GENERIC_WRITE_, share, win::OPEN_ALWAYS_);
    if (!file)
      return {StepResult::From(Step::DownloadOpenFile, Fail(file.error()))};
    target.file = file->get();
    length = (*file)->Size();
  }
  const bool resumed = record && length && *length > 1;
  StringList ifRange;
  if (resumed) {
    ifRange.reset(curl_slist_append(nullptr, ("If-Range: " + record->validator).c_str()));
    ready =
        ifRange && *length <= uint64_t(std::numeric_limits<curl_off_t>::max()) &&
        (*file)->SeekToEnd() &&
        curl_easy_setopt(curl.get(), CURLOPT_RESUME_FROM_LARGE, curl_off_t(*length)) == CURLE_OK &&
        curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, ifRange.get()) == CURLE_OK;
    target.size = *length;
  }
  FileRoom drive;
  if (StepResult room = ReadFileRoom(path, drive); !room) {
    if (room.step() == Step::DownloadNoRoom)
      LogNoRoom(url, drive, target.size, std::nullopt, target.size);
    file->reset();
    if (deleteOnFailure)
      static_cast<void>(DeletePackageFile(path));
    return {room};
  }
  target.limit = target.size + (drive.freeBytes - kReservedFreeBytes);
  // A body the server announces as longer than the room fails before it arrives; one without a
  // length, or longer than announced, is stopped by the write callback at the limit.
  const uint64_t room = target.limit - target.size;
  if (room <= uint64_t(std::numeric_limits<curl_off_t>::max())) {
    ready = ready &&
            curl_easy_setopt(curl.get(), CURLOPT_MAXFILESIZE_LARGE, curl_off_t(room)) == CURLE_OK;
  }

  TransferSetup setup(settings);
  ProgressRelay relay{window, stop, resumed ? target.size : 0};
  ready = ready && setup.ApplyFileOptions(curl.get(), url, window || stop ? &relay : nullptr);
  ready = ready && curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, WriteToFile) == CURLE_OK &&
          curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &target) == CURLE_OK;
  // A file sent whole gets its record before its first byte, so whatever part of it arrives can
  // be continued later; one sent without a validator can only ever be fetched whole again.
  ResponseHeaders announced;
  std::optional<RangeSource> ranges;
  const TransferSettings& started = setup.Settings();
  announced.complete = [&](ResponseHeaders& headers) {
    if (headers.status != 200)
      return;
    const std::string validator = headers.Validator();
    if (allowRanges && !resumed && started.connections > 1 && headers.acceptsRanges &&
        !validator.empty() && headers.length && *headers.length >= started.parallelMinBytes) {
      ranges = RangeSource{url, {}, validator, *headers.length};
      headers.refuse = true;
      return;
    }
    if (validator.empty() || !WriteResumeRecord(path, {url, validator}))
      static_cast<void>(DeleteResumeRecord(path));
  };
  ready = ready && curl_easy_setopt(curl.get(), CURLOPT_HEADERFUNCTION, WatchHeader) == CURLE_OK &&
          curl_easy_setopt(curl.get(), CURLOPT_HEADERDATA, &announced) == CURLE_OK;

  const uint64_t present = target.size;
  // A handle that could not be set up fails as curl would on an option it refuses.
  const CURLcode code = ready ? curl_easy_perform(curl.get()) : CURLE_FAILED_INIT;
  if (ranges) {
    // The ranges go where the redirects ended, so they are not redirected one by one.
    const char* effective = nullptr;
    if (curl_easy_getinfo(curl.get(), CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK &&
        IsHttpsUrl(effective)) {
      ranges->from = effective;
      return {{}, false, ranges};
    }
  }
  LogTransfer(curl.get(), url, code, target, setup.Proxy());
  // An error answer without a body never reached the write callback. A 416 to a resumed request
  // is libcurl's sign that the file is already whole (the CRC check then decides).
  const long status = ResponseStatus(curl.get());
  if (target.errorStatus == 0 && IsErrorStatus(status) && !(resumed && status == 416))
    target.errorStatus = status;
  // A whole file is on the disk before anything can use it: the install points the next start
  // at it, and a power cut would otherwise leave the name with its data lost.
  Result<> flushed;
  if (code == CURLE_OK && target.errorStatus == 0)
    flushed = (*file)->Flush();
  if (!flushed) {
    StepResult failed = StepResult::From(Step::DownloadPlaceFile, flushed);
    file->reset();
    if (deleteOnFailure)
      static_cast<void>(DeletePackageFile(path));
    return {failed};
  }
  file->reset();
  curl.reset();
  StepResult outcome = TransferOutcome(code, target.errorStatus, target.overLimit,
                                       stop && stop->load(), Step::DownloadNoRoom);
  if (outcome.step() == Step::DownloadNoRoom)
    LogNoRoom(url, drive, present, target.overLimit ? std::nullopt : announced.length,
              target.limit);
  // A whole file needs no record of how to continue it.
  if (outcome)
    static_cast<void>(DeleteResumeRecord(path));
  if (!outcome && deleteOnFailure) {
    static_cast<void>(DeletePackageFile(path));
    static_cast<void>(DeleteResumeRecord(path));
  }
  // libcurl answers an error status to a resumed request as a refused range too.
  return {outcome, resumed && code == CURLE_RANGE_ERROR && target.errorStatus == 0};
}

// A download in ranges that `record` describes, continued. Its ranges go where an earlier run's
// redirects ended, which is often a signed URL that expires or a mirror that went away: when that
// place answers an error or cannot be reached, the record's own URL is asked again (a failure
// there ends the download, the leftover kept to be resumed). The leftover is kept only when the
// file served there now has the recorded validator and size, and continued from where the new
// redirects end; any other file is fetched whole (`changed`), never mixed with the leftover.
RangesOutcome ResumeRanges(const char* url, const ResumeRecord& record, const std::u16string& path,
                           const TransferSettings& settings, uint32_t share, DownloadSink* window,
                           const std::atomic<bool>* stop, bool deleteOnFailure) {
  const RangeSource saved{url, record.from, record.validator, *record.size};
  const bool redirected = record.from != url;
  // Until the way back to the URL has been tried, a failure must not delete the leftover.
  RangesOutcome rest = FetchRanges(saved, record.whole, path, settings, share, window, stop,
                                   deleteOnFailure && !redirected);
  const auto settle = [&](RangesOutcome outcome) {
    if (!outcome.outcome && !outcome.changed && deleteOnFailure) {
      static_cast<void>(DeletePackageFile(path));
      static_cast<void>(DeleteResumeRecord(path));
    }
    return outcome;
  };
  if (!redirected)
    return rest;
  if (!rest.sourceFailed)
    return settle(rest);
  const std::u16string of = u"transfer of " + AsciiText(url) + u": ";
  LogLine(of + u"the saved source " + AsciiText(record.from.c_str()) + u" failed (" +
          rest.outcome.Text() + u"), asking the URL again");
  const SourceAnswer answer = AskSource(url, settings, stop);
  if (!answer.outcome) {
    LogLine(of + u"asked again, it failed too (" + answer.outcome.Text() + u")");
    return settle({answer.outcome});
  }
  const RangeSource& now = answer.source;
  // Ranges other connections finished before the failure count as well: the record names them.
  WholeRanges whole = record.whole;
  if (std::optional<ResumeRecord> latest = ReadResumeRecord(path);
      latest && latest->url == record.url && latest->validator == record.validator &&
      latest->size == record.size)
    whole = latest->whole;
  const std::u16string served =
      u"validator " + AsciiText(now.validator.c_str()) + u", " + Decimal(now.size) + u" bytes";
  if (now.validator != record.validator || now.size != *record.size) {
    LogLine(of + u"it now serves another file than the leftover's (" + served +
            u"): fetching it whole from its start");
    return {StepResult::Failed(Step::DownloadTransfer), true};
  }
  LogLine(of + u"it serves the leftover's file (" + served + u"): keeping the " +
          Decimal(whole.Bytes()) + u" bytes there, the rest from " + AsciiText(now.from.c_str()));
  return settle(FetchRanges(now, whole, path, settings, share, window, stop, false));
}

// The download shared by both file operations. `deleteOnFailure`, `window` and `stop` make the
// difference between them.
// A file that can never be continued goes with its record, before the file is fetched anew.
StepResult DeleteWithRecord(const std::u16string& path) {
  if (Result<> gone = DeletePackageFile(path); !gone)
    return StepResult::From(Step::DownloadOpenFile, gone);
  return StepResult::From(Step::DownloadOpenFile, DeleteResumeRecord(path));
}

StepResult DownloadIntoFile(const char* url, const std::u16string& path,
                            const TransferSettings& settings, uint32_t share, DownloadSink* window,
                            const std::atomic<bool>* stop, bool deleteOnFailure) {
  if (!IsHttpsUrl(url))
    return StepResult::Failed(Step::DownloadUrl);
  // The record of an earlier download of this very URL, if any, lets its leftover be continued.
  std::optional<ResumeRecord> record = ReadResumeRecord(path);
  if (record && record->url != url)
    record.reset();
  // A file for which a transfer in ranges has begun resumes its missing ranges; a server whose
  // file changed since sends all of it anew, from its start.
  if (record && record->size) {
    RangesOutcome rest =
        ResumeRanges(url, *record, path, settings, share, window, stop, deleteOnFailure);
    if (!rest.changed)
      return rest.outcome;
    LogLine(u"transfer of " + AsciiText(url) + u": the file changed on the server, starting over");
    if (StepResult gone = DeleteWithRecord(path); !gone)
      return gone;
    record.reset();
  }
  // What was fetched can never be continued: it goes with its record, and the file is fetched
  // from its start over one connection.
  const auto startOver = [&](const char16_t* why) {
    LogLine(u"transfer of " + AsciiText(url) + u": " + why);
    if (StepResult gone = DeleteWithRecord(path); !gone)
      return gone;
    return TransferIntoFile(url, path, settings, share, window, stop, deleteOnFailure, std::nullopt,
                            false)
        .outcome;
  };
  FileAttempt attempt =
      TransferIntoFile(url, path, settings, share, window, stop, deleteOnFailure, record, true);
  if (attempt.ranges) {
    RangesOutcome whole =
        FetchRanges(*attempt.ranges, {}, path, settings, share, window, stop, deleteOnFailure);
    // The server offered ranges and then refused them (or its file changed at once).
    return whole.changed ? startOver(u"ranges refused, one connection instead") : whole.outcome;
  }
  // The file changed on the server, or the server sends only whole files: without starting over
  // every later attempt would fail the same way.
  return attempt.rangeRefused ? startOver(u"the rest was refused, starting over") : attempt.outcome;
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
  // An error page is no part of any package file.
  if (file->request) {
    const long status = ResponseStatus(static_cast<CURL*>(file->request));
    if (IsErrorStatus(status)) {
      file->errorStatus = status;
      return 0;
    }
  }
  if (total > file->limit - std::min(file->size, file->limit)) {
    file->overLimit = true;
    return 0;
  }
  Result<uint32_t> written =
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
  if (!context || !context->window || !(dltotal > 1) || !(dlnow > 1))
    return 0;
  // Doubles hold byte counts exactly far beyond any file; the clamp only guards the conversion.
  const double limit = 9.0e18;
  const uint64_t leftover = context->resumedFrom;
  context->window->Progress(leftover + uint64_t(dlnow < limit ? dlnow : limit),
                            leftover + uint64_t(dltotal < limit ? dltotal : limit));
  return 0;
}

// --- operations ---------------------------------------------------------------------------------

MemoryBuffer FetchToMemory(const char* url, const TransferSettings& settings, StepResult* failure) {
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
  TransferSetup setup(settings);
  bool ready = curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 10L) == CURLE_OK &&
               curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, 5L) == CURLE_OK &&
               curl_easy_setopt(curl.get(), CURLOPT_HTTPGET, 1L) == CURLE_OK &&
               curl_easy_setopt(curl.get(), CURLOPT_MAXFILESIZE_LARGE,
                                curl_off_t(kMaxFetchBytes)) == CURLE_OK &&
               setup.Apply(curl.get(), url) &&
               curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, AppendToBuffer) == CURLE_OK &&
               curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &target) == CURLE_OK;
  const CURLcode code = ready ? curl_easy_perform(curl.get()) : CURLE_FAILED_INIT;
  const long status = ResponseStatus(curl.get());
  curl.reset();
  if (StepResult outcome = TransferOutcome(code, IsErrorStatus(status) ? status : 0,
                                           target.overLimit, false, Step::DownloadTooLarge);
      !outcome)
    return fail(outcome);
  if (body.size == 0)
    return none;
  return body;
}

StepResult DownloadToFile(const char* url, const std::u16string& path,
                          const TransferSettings& settings) {
  return DownloadIntoFile(url, path, settings, 0, nullptr, nullptr, true);
}

StepResult DownloadToFileWithProgress(const char* url, const std::u16string& path,
                                      const TransferSettings& settings, DownloadSink* window,
                                      const std::atomic<bool>* stop) {
  return DownloadIntoFile(url, path, settings, win::FILE_SHARE_WRITE_, window, stop, false);
}

}  // namespace lwp
