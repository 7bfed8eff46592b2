#include "download/parallel_transfer.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "download/response_headers.h"
#include "download/resume_record.h"
#include "download/transfer.h"
#include "download/transfer_setup.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "system/package_folder.h"
#include "system/run_log.h"

namespace lwp {

namespace {

// Tries of one unit (its first and its retries together) before the download fails: a line that
// breaks now and then costs a retry, a server that keeps failing the same range ends it.
constexpr int kMaxUnitTries = 4;
constexpr int kMaxConnections = 16;
constexpr uint64_t kForgivenProgress = 256 * 1024;
constexpr uint64_t kMinTailBytes = 16 * 1024;
// How often the record is brought up to date while ranges arrive: each time costs a flush of the
// file (of everything written since the last one, while every connection waits), and what
// arrived since the last one is fetched again after a power cut, no more. A stop or a failure
// records at once.
constexpr auto kRecordInterval = std::chrono::seconds(15);

struct MultiCleanup {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
using MultiHandle = std::unique_ptr<CURLM, MultiCleanup>;

struct Unit {
  ByteRange range;
  int tries = 0;
};

// Why the download ends early; the first reason wins.
enum class Failure { None, Changed, Status, Transfer, Write };

struct Download;

// One connection and the unit it is fetching.
struct Connection {
  Download* download = nullptr;
  EasyHandle curl;
  ResponseHeaders announced;
  Unit unit;  // what it still fetches: its end moves in when another connection takes its tail
  ByteRange asked;  // what its request asked for, which the answer's Content-Range must be
  std::string range;
  uint64_t received = 0;    // bytes of the unit written, from its start
  bool accepted = false;    // the answer's status and Content-Range are the unit's
  bool mismatched = false;  // a 206 of another range or size: refused
  bool busy = false;
};

struct Download {
  Handle* file = nullptr;
  // Where the file's position stands after the last write; none before the first or after a
  // failed one. A connection's chunks mostly follow one another, and then need no seek.
  std::optional<uint64_t> position;
  uint64_t size = 0;
  std::deque<Unit> queue;
  WholeRanges whole;        // flushed, and in the record once it is written next
  bool unrecorded = false;  // `whole` grew since the record was written
  Failure failure = Failure::None;
  long errorStatus = 0;
  CURLcode lastError = CURLE_OK;
  bool stopped = false;

  void Fail(Failure why) {
    if (failure == Failure::None)
      failure = why;
  }
};

// Checks the headers of each answer before its body: a redirect passes, anything but the unit's
// own 206 ends the connection with nothing written.
void CheckAnswer(Connection& connection, ResponseHeaders& headers) {
  if (headers.status >= 300 && headers.status < 400)
    return;
  if (headers.status < 200)
    return;  // an interim answer; the real one follows
  Download& download = *connection.download;
  if (headers.status == 206 &&
      ContentRangeMatches(headers.contentRange, connection.asked, download.size)) {
    connection.accepted = true;
    return;
  }
  headers.refuse = true;
  if (headers.status == 200) {
    // If-Range answered with the whole file: the file is not the one of the validator any more
    // (or the server stopped serving ranges). Either way no range of it can be trusted.
    download.Fail(Failure::Changed);
  } else if (IsErrorStatus(headers.status)) {
    download.errorStatus = headers.status;
    download.Fail(Failure::Status);
  }
  // Any other answer (a 206 of another range or size) fails this unit only; it is asked again.
  connection.mismatched = headers.status == 206;
}

size_t WriteRange(char* bytes, size_t size, size_t count, void* context) {
  Connection& connection = *static_cast<Connection*>(context);
  if (count != 0 && size > std::numeric_limits<uint32_t>::max() / count)
    return 0;
  const size_t total = size * count;
  if (!connection.accepted)
    return 0;
  const ByteRange& range = connection.unit.range;
  // Past the unit's end (another connection took its tail) the rest is not wanted: what fits is
  // written and the answer ends there.
  const size_t wanted = size_t(std::min<uint64_t>(total, range.Length() - connection.received));
  Download& download = *connection.download;
  const uint64_t at = range.begin + connection.received;
  if (download.position != at && !download.file->SeekFromStart(int64_t(at))) {
    download.position.reset();
    download.Fail(Failure::Write);
    return 0;
  }
  Result<uint32_t> written =
      download.file->Write(reinterpret_cast<const uint8_t*>(bytes), uint32_t(wanted));
  download.position = written ? std::optional<uint64_t>(at + *written) : std::nullopt;
  if (!written || *written != wanted) {
    // A full disk: no other connection would fare better.
    download.Fail(Failure::Write);
    return 0;
  }
  connection.received += wanted;
  return wanted == total ? total : 0;
}

// Sets a connection up once: the options every file transfer has, then the range callbacks.
// `ifRange` outlives the handle.
bool SetUp(Connection& connection, TransferSetup& setup, const RangeSource& source,
           ProgressRelay* relay, curl_slist* ifRange) {
  CURL* curl = connection.curl.get();
  connection.announced.complete = [&connection](ResponseHeaders& headers) {
    CheckAnswer(connection, headers);
  };
  return setup.ApplyFileOptions(curl, source.from.c_str(), relay) &&
         curl_easy_setopt(curl, CURLOPT_HTTPHEADER, ifRange) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteRange) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_WRITEDATA, &connection) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, WatchHeader) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_HEADERDATA, &connection.announced) == CURLE_OK;
}

bool Start(CURLM* multi, Connection& connection, const Unit& unit) {
  connection.unit = unit;
  connection.unit.tries += 1;
  connection.asked = unit.range;
  connection.range = RangeRequest(unit.range);
  connection.received = 0;
  connection.accepted = false;
  connection.mismatched = false;
  CURL* curl = connection.curl.get();
  // The size cap of a range is the range: a longer announced body fails before it arrives.
  if (curl_easy_setopt(curl, CURLOPT_RANGE, connection.range.c_str()) != CURLE_OK ||
      curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(unit.range.Length())) !=
          CURLE_OK ||
      curl_multi_add_handle(multi, curl) != CURLM_OK)
    return false;
  connection.busy = true;
  return true;
}

// A connection is done with its unit: what it wrote counts as whole (its answer was checked
// before the first byte), the rest goes back to the front of the queue, or the download fails.
void Finish(CURLM* multi, Connection& connection, CURLcode code, WholeRanges& written) {
  curl_multi_remove_handle(multi, connection.curl.get());
  connection.busy = false;
  Download& download = *connection.download;
  const ByteRange& range = connection.unit.range;
  written.Add({range.begin, range.begin + connection.received});
  // Whole, also when it ended at a tail another connection took.
  if (connection.accepted && connection.received == range.Length())
    return;
  if (code == CURLE_OK)
    code = CURLE_PARTIAL_FILE;  // an answer that ended short without an error
  // The first error is the one that tells why; the connections ended after it only follow.
  if (download.failure == Failure::None && !download.stopped)
    download.lastError = code;
  // An answer refused before its headers were all read (libcurl checks the announced length
  // against the unit first) is told by its status.
  if (!connection.accepted) {
    const long status = ResponseStatus(connection.curl.get());
    if (status == 200) {
      download.Fail(Failure::Changed);
    } else if (IsErrorStatus(status)) {
      download.errorStatus = status;
      download.Fail(Failure::Status);
    }
  }
  if (download.failure != Failure::None || download.stopped)
    return;
  if (connection.unit.tries >= kMaxUnitTries) {
    // A server that keeps answering other ranges than asked is not one to fetch ranges from:
    // the caller fetches the file over one connection instead.
    download.Fail(connection.mismatched ? Failure::Changed : Failure::Transfer);
    return;
  }
  Unit rest = connection.unit;
  rest.range.begin += connection.received;
  // Real progress is not held against the unit; a server that cuts every answer after a few
  // bytes still uses up its tries.
  if (connection.received >= kForgivenProgress)
    rest.tries = std::max(0, rest.tries - 1);
  download.queue.push_front(rest);
}

// With no unit left and a connection free, the busiest connection's remaining bytes are split:
// it keeps the first half, the free one fetches the second, so a slow connection does not hold
// up the end. Halves below a quarter of a unit are not worth a new request (and, after a
// takeover, a new connection).
void TakeOverTail(std::vector<std::unique_ptr<Connection>>& connections, Download& download,
                  uint64_t unitBytes) {
  const uint64_t smallest = std::max<uint64_t>(kMinTailBytes, unitBytes / 4);
  Connection* slowest = nullptr;
  uint64_t most = 0;
  for (auto& connection : connections) {
    if (!connection->busy || !connection->accepted)
      continue;
    const ByteRange& range = connection->unit.range;
    const uint64_t left = range.Length() - connection->received;
    if (left > most) {
      most = left;
      slowest = connection.get();
    }
  }
  if (!slowest || most < 2 * smallest)
    return;
  ByteRange& range = slowest->unit.range;
  const uint64_t middle = range.end - most / 2;
  download.queue.push_back({{middle, range.end}, 0});
  range.end = middle;
}

// Flushes the file and then records what is whole: the record never names bytes that are not
// on the disk yet.
Result<> Record(Download& download, const RangeSource& source, const std::u16string& path,
                WholeRanges& written) {
  if (!written.List().empty()) {
    if (Result<> flushed = download.file->Flush(); !flushed)
      return flushed;
    for (const ByteRange& range : written.List()) download.whole.Add(range);
    written = WholeRanges();
    download.unrecorded = true;
  }
  if (!download.unrecorded)
    return {};
  download.unrecorded = false;
  ResumeRecord record{source.url, source.validator, source.size, source.from, download.whole};
  // A record that cannot be written only costs the resume: the next attempt starts over.
  if (!WriteResumeRecord(path, record))
    static_cast<void>(DeleteResumeRecord(path));
  return {};
}

std::u16string Decimal(uint64_t value) {
  return AsciiText(std::to_string(value).c_str());
}

}  // namespace

bool IsUnreachable(int transferCode) {
  switch (transferCode) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_ISSUER_ERROR:
      return true;
    default:
      return false;
  }
}

void ReportRangesProgress(DownloadSink* window, uint64_t size, uint64_t received) {
  // As a single transfer tells it: counts above one byte only.
  if (window && size > 1 && received > 1)
    window->Progress(received, size);
}

RangesOutcome FetchRanges(const RangeSource& source, WholeRanges whole, const std::u16string& path,
                          const TransferSettings& settings, uint32_t share, DownloadSink* window,
                          const std::atomic<bool>* stop, bool deleteOnFailure) {
  auto failed = [&](StepResult why, bool sourceFailed = false) {
    if (deleteOnFailure) {
      static_cast<void>(DeletePackageFile(path));
      static_cast<void>(DeleteResumeRecord(path));
    }
    return RangesOutcome{why, false, sourceFailed};
  };
  if (!IsHttpsUrl(source.from.c_str()) || source.size == 0 ||
      source.size > uint64_t(std::numeric_limits<int64_t>::max()))
    return {StepResult::Failed(Step::DownloadUrl), true};

  Result<std::unique_ptr<Handle>> file =
      OpenPackageFile(path, win::GENERIC_READ_ | win::GENERIC_WRITE_, share, win::OPEN_ALWAYS_);
  if (!file)
    return failed(StepResult::From(Step::DownloadOpenFile, Fail(file.error())));
  // A file longer than the server's, or shorter than the ranges its record calls whole, is not a
  // part of that file.
  Result<uint64_t> length = (*file)->Size();
  if (!length || *length > source.size ||
      (!whole.List().empty() && whole.List().back().end > *length))
    return {StepResult::Failed(Step::DownloadOpenFile), true};

  FileRoom drive;
  if (StepResult room = ReadFileRoom(path, drive); !room) {
    file->reset();
    return failed(room);
  }
  if (source.size - *length > drive.freeBytes - kReservedFreeBytes) {
    LogLine(u"no room for " + AsciiText(source.url.c_str()) + u" on " + drive.root + u": " +
            Decimal(drive.freeBytes) + u" bytes free, " + Decimal(kReservedFreeBytes) +
            u" of them kept free, the file needs " + Decimal(source.size - *length) + u" more");
    file->reset();
    return failed(StepResult::Failed(Step::DownloadNoRoom));
  }

  TransferSetup setup(settings);
  const TransferSettings& started = setup.Settings();
  Download download;
  download.file = file->get();
  download.size = source.size;
  download.whole = whole;
  for (const ByteRange& unit : SplitIntoUnits(whole.Missing(source.size), started.rangeUnitBytes))
    download.queue.push_back({unit});
  download.unrecorded = true;
  WholeRanges written;  // arrived since the last flush
  // The record goes first, before any byte it vouches for. Nothing is written yet, so there is
  // nothing to flush and the record alone may fail, which only costs the resume.
  static_cast<void>(Record(download, source, path, written));

  StringList ifRange(curl_slist_append(nullptr, ("If-Range: " + source.validator).c_str()));
  MultiHandle multi(curl_multi_init());
  bool ready =
      ifRange && multi &&
      // Separate connections even over HTTP/2: the per-connection rate limit is the
      // reason to fetch in ranges at all.
      curl_multi_setopt(multi.get(), CURLMOPT_PIPELINING, long(CURLPIPE_NOTHING)) == CURLM_OK;
  ProgressRelay relay{nullptr, stop};
  const size_t count = size_t(std::clamp(started.connections, 1, kMaxConnections));
  std::vector<std::unique_ptr<Connection>> connections;
  for (size_t i = 0; ready && i < std::min(count, download.queue.size()); ++i) {
    auto connection = std::make_unique<Connection>();
    connection->download = &download;
    connection->curl.reset(curl_easy_init());
    ready = connection->curl &&
            SetUp(*connection, setup, source, stop ? &relay : nullptr, ifRange.get());
    connections.push_back(std::move(connection));
  }
  if (!ready) {
    download.lastError = CURLE_FAILED_INIT;
    download.Fail(Failure::Transfer);
  }
  LogLine(u"transfer of " + AsciiText(source.url.c_str()) + u" in ranges from " +
          AsciiText(source.from.c_str()) + u": " + Decimal(source.size) + u" bytes, " +
          Decimal(whole.Bytes()) + u" of them here, " + Decimal(connections.size()) +
          u" connections, " + DescribeProxy(setup.Proxy()));

  auto lastRecord = std::chrono::steady_clock::now();
  Result<> flushed;  // the first flush that failed, if any
  while (true) {
    if (stop && stop->load())
      download.stopped = true;
    if (download.failure == Failure::None && !download.stopped) {
      for (auto& connection : connections) {
        if (!connection->busy && download.queue.empty())
          TakeOverTail(connections, download, started.rangeUnitBytes);
        if (connection->busy || download.queue.empty())
          continue;
        if (!Start(multi.get(), *connection, download.queue.front())) {
          download.lastError = CURLE_FAILED_INIT;
          download.Fail(Failure::Transfer);
          break;
        }
        download.queue.pop_front();
      }
    } else {
      // Ending: what the others are fetching is not waited for, what they wrote still counts.
      for (auto& connection : connections)
        if (connection->busy)
          Finish(multi.get(), *connection, CURLE_ABORTED_BY_CALLBACK, written);
    }
    const bool anyBusy = std::any_of(connections.begin(), connections.end(),
                                     [](const auto& connection) { return connection->busy; });
    if (!anyBusy)
      break;
    int running = 0;
    curl_multi_perform(multi.get(), &running);
    int left = 0;
    bool freed = false;
    while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
      if (message->msg != CURLMSG_DONE)
        continue;
      for (auto& connection : connections)
        if (connection->busy && connection->curl.get() == message->easy_handle) {
          Finish(multi.get(), *connection, message->data.result, written);
          freed = true;
          break;
        }
    }
    uint64_t received = download.whole.Bytes() + written.Bytes();
    for (const auto& connection : connections)
      if (connection->busy)
        received += connection->received;
    ReportRangesProgress(window, source.size, received);
    const auto now = std::chrono::steady_clock::now();
    if (now - lastRecord >= kRecordInterval) {
      lastRecord = now;
      if (Result<> recorded = Record(download, source, path, written); !recorded) {
        flushed = recorded;
        download.Fail(Failure::Write);
      }
    }
    // A connection that just finished its unit takes the next one at once, not after the others'
    // next bytes.
    if (!freed)
      curl_multi_poll(multi.get(), nullptr, 0, 100, nullptr);
  }
  for (auto& connection : connections) connection->curl.reset();
  multi.reset();

  if (flushed)
    flushed = Record(download, source, path, written);
  const bool complete = download.whole.Bytes() == source.size;
  if (!flushed) {
    StepResult why = StepResult::From(Step::DownloadPlaceFile, flushed);
    file->reset();
    return failed(why);
  }
  file->reset();
  if (complete && download.failure == Failure::None) {
    static_cast<void>(DeleteResumeRecord(path));
    return {};
  }
  LogLine(u"transfer of " + AsciiText(source.url.c_str()) + u" in ranges ended with " +
          Decimal(download.whole.Bytes()) + u" of " + Decimal(source.size) + u" bytes, " +
          AsciiText(curl_easy_strerror(download.lastError)));
  switch (download.failure) {
    case Failure::Changed:
      return {StepResult::Failed(Step::DownloadTransfer), true};
    case Failure::Status:
      return failed(
          StepResult::HttpStatusError(Step::DownloadStatus, uint32_t(download.errorStatus)), true);
    case Failure::Write:
      return failed(StepResult::TransferError(Step::DownloadTransfer, CURLE_WRITE_ERROR));
    case Failure::Transfer:
      return failed(StepResult::TransferError(Step::DownloadTransfer, download.lastError),
                    IsUnreachable(download.lastError));
    case Failure::None:
      break;
  }
  if (download.stopped)
    return failed(StepResult::Failed(Step::DownloadStopped));
  return failed(StepResult::TransferError(Step::DownloadTransfer, download.lastError));
}

}  // namespace lwp
