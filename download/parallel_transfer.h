// A package file fetched in ranges over several connections at once, all on the calling thread
// (libcurl's multi interface). Servers and CDNs commonly limit each connection's rate, so a
// large file arrives several times faster this way.
//
// The missing ranges are cut into work units handed to whichever connection is free. Every
// answer must be a 206 whose Content-Range is exactly the unit asked for and the file's whole
// size, or the unit fails before a byte of it is written; a unit whose connection breaks is
// asked for again from where it stopped (a bounded number of times), by whichever connection is
// free first. Each request carries If-Range with the file's validator: a server whose file
// changed answers with the whole new file (200), which is never written -- the caller starts
// over instead of making a file of two versions.
//
// The resume record beside the file names the ranges that are whole; it is written only after
// the file is flushed, so it never claims bytes a power cut could lose.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "download/download_sink.h"
#include "download/range_plan.h"
#include "download/transfer_settings.h"
#include "system/step_result.h"

namespace lwp {

// The file on the server, as its first answer described it.
struct RangeSource {
  std::string url;        // the URL the download was asked for (the record's key)
  std::string from;       // the https:// URL its redirects ended at: where the ranges go
  std::string validator;  // entity tag or date, sent in If-Range
  uint64_t size = 0;      // the whole file's bytes
};

struct RangesOutcome {
  StepResult outcome;
  // The server's file is no longer the one the record describes (an If-Range answered with the
  // whole file, a leftover that cannot be of it), or the server keeps answering other ranges
  // than asked: nothing was written from those answers, and the caller deletes the file and its
  // record and starts over.
  bool changed = false;
  // The place the ranges were asked from (`from`) answered an error status, or could not be
  // reached at all (no connection, its certificate refused): nothing of it was written, and the
  // file and its record are as they were before the failed answers.
  bool sourceFailed = false;
};

// Whether a transfer library code says the server was never reached as it must be: its name
// did not resolve, no connection, or TLS refused (its certificate, the handshake).
bool IsUnreachable(int transferCode);

// Fetches what `whole` lacks of `source` into the package file at `path` (opened through
// OpenPackageFile with `share`, OPEN_ALWAYS), over up to the `settings`' number of connections,
// posting progress to `window` and ending with DownloadStopped within about a second once `stop`
// is set. On success the file is whole and flushed and its record is gone. On failure the file
// and its record stay to be resumed, or with `deleteOnFailure` both go. Steps as for
// DownloadToFile: DownloadOpenFile, DownloadFreeSpace, DownloadNoRoom (the whole size does not
// fit), DownloadStatus (an error status; its body is never written), DownloadTransfer (a
// unit's connection failed too often, or the disk refused a write), DownloadPlaceFile (the flush
// failed).
RangesOutcome FetchRanges(const RangeSource& source, WholeRanges whole, const std::u16string& path,
                          const TransferSettings& settings, uint32_t share, DownloadSink* window,
                          const std::atomic<bool>* stop, bool deleteOnFailure);

// How a download in ranges reports progress: the file's whole size and the bytes it holds.
void ReportRangesProgress(DownloadSink* window, uint64_t size, uint64_t received);

}  // namespace lwp
