// The package download run by the download window's worker thread: read the local manifest,
// keep the package files that pass their CRC-32, download the others with progress (resuming
// what an earlier run left in PartialFilePath), verify each download, and tell the sink the
// outcome as the last act.
//
// The worker talks to whoever shows it only through its sink (download_sink.h): the file it
// works on, progress, the verifying texts and the end. It never waits on the window's thread.
#pragma once

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "download/download_sink.h"
#include "download/stop_flag.h"
#include "download/transfer_settings.h"
#include "package/file_integrity.h"
#include "package/package_entry.h"
#include "package/publisher_keys.h"
#include "package/statement_trust.h"
#include "system/step_result.h"

namespace lwp {

// What one download window gives its worker. The window creates it before the worker starts
// and releases it after the worker has ended; in between only the worker touches it.
// A package file to fetch, and what the queue found under its name.
struct QueuedFile {
  PackageEntry entry;
  FileCheck found = FileCheck::Missing;  // never Matches: such a file is not queued
  // With a signed package: the size and SHA-256 the statement names for the file.
  std::optional<FileDigest> digest;
};

struct DownloadTask {
  std::u16string manifestPath;  // empty when there was no local manifest as the window opened
  std::vector<QueuedFile> downloadQueue;
  DownloadSink* sink = nullptr;
  // The run's transfer settings as the window opened: every file of the task is fetched so.
  TransferSettings transfer;
  // Asked on the worker's thread when the local manifest cannot be read: whether the start-up
  // task's download of it failed for room on its drive, so the package does not fit either.
  // None: it did not.
  std::function<bool()> manifestHadNoRoom;
  // Asked on the worker's thread before anything else: whether the start-up task's refresh was
  // refused for the publisher's statement (a Statement* step). Then nothing is downloaded.
  std::function<StepResult()> refreshRefusal;
  // The publisher keys the package must be signed with (none: unsigned, as before), and what
  // the local statement covers once the queue is built; `refused` says why it covers nothing.
  PinnedKeys keys;
  std::optional<TrustedStatement> cover;
  StepResult refused;
  // Set by the window's thread when the user closes the window: the transfer in progress ends
  // within about a second (its file kept for resuming) and no further file is started.
  StopFlag stop;
};

// Where a package file is downloaded until it has arrived whole ("<path>.part"); a download
// that was stopped or cut is resumed from there the next time.
inline std::u16string PartialFilePath(const std::u16string& path) {
  return path + u".part";
}

// The task a new download window starts with: `localManifestPath` when a file exists there, the
// run's transfer settings and the build's publisher keys.
DownloadTask MakeDownloadTask(DownloadSink* sink, const std::u16string& localManifestPath,
                              const TransferSettings& settings);

// The name the window's texts show before the first file: "WINPE" when the task has a local
// manifest, else nothing.
inline const char16_t* FirstItemName(const DownloadTask& task) {
  return task.manifestPath.empty() ? u"" : u"WINPE";
}

// The thread body: success when every package file in use is on disk with its CRC, else the
// step that failed (no usable manifest, the transfer, the check of what arrived, or
// DownloadStopped when the task's stop flag was set).
StepResult DownloadWorker(DownloadTask& task);

// Reads the local manifest and queues the package files that must be downloaded. True when at
// least one IMAGE is in use and every IMAGE in use was found good or queued; an incomplete one
// fails the whole manifest (those not in use are never read). With publisher keys, the local
// statement is trusted first and the manifest must be its bytes, every file in use named by
// it; a failure there sets `task.refused`.
bool BuildDownloadQueue(DownloadTask& task);

// The entry of one IMAGE in use (ManifestImage::entry): false when it is incomplete (none); true
// when its file is present and good (not queued) or when it has been queued. A present file that
// fails its check stays where it is: a one-time start into it may still be pending, and its
// successor replaces it only whole.
bool QueuePackageEntry(DownloadTask& task, const std::optional<PackageEntry>& entry);

// The entry's file on disk against the entry's CRC, read whole through a package file handle
// (file_integrity.h); nothing is deleted.
FileCheck CheckPackageFile(DownloadTask& task, const PackageEntry& entry,
                           const std::optional<FileDigest>& digest = std::nullopt);

// The worker thread of one window, joined at the latest when this object goes away, so the task
// always outlives it.
class DownloadWorkerThread {
 public:
  DownloadWorkerThread() = default;
  DownloadWorkerThread(const DownloadWorkerThread&) = delete;
  DownloadWorkerThread& operator=(const DownloadWorkerThread&) = delete;
  // Only the join matters here: whoever needs the outcome has read it from Wait() before.
  ~DownloadWorkerThread() { static_cast<void>(Wait()); }

  // Starts DownloadWorker(task); false when a worker already runs or the thread cannot start.
  bool Start(DownloadTask& task);
  // Waits for the worker's end, without limit, and answers its outcome (DownloadStart when
  // none ran).
  StepResult Wait();

 private:
  std::thread thread_;
  StepResult outcome_ = StepResult::Failed(Step::DownloadStart);
};

}  // namespace lwp
