#include "download/download_worker.h"

#include <optional>
#include <system_error>

#include "download/status_text.h"
#include "download/transfer.h"
#include "package/file_integrity.h"
#include "package/manifest.h"
#include "package/signed_package.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "system/code_page.h"
#include "system/package_folder.h"
#include "system/run_log.h"

namespace lwp {

namespace {

void TellVerifying(DownloadTask& task, const char16_t* name) {
  if (task.sink)
    task.sink->Status(VerifyingText(name));
}

// The worker's last word on every path.
StepResult End(DownloadTask& task, StepResult outcome) {
  if (task.sink)
    task.sink->End(outcome);
  return outcome;
}

}  // namespace

DownloadTask MakeDownloadTask(DownloadSink* sink, const std::u16string& localManifestPath,
                              const TransferSettings& settings) {
  DownloadTask task;
  task.sink = sink;
  task.transfer = settings;
  task.keys = BuiltInPublisherKeys();
  if (Sys().files().PathFileExists(localManifestPath))
    task.manifestPath = localManifestPath;
  return task;
}

namespace {

// The file at `path` against its CRC-32 and, for a signed package, the size and SHA-256 its
// statement names, both in one read; nothing is deleted.
FileCheck CheckCovered(const std::u16string& path, uint32_t crc,
                       const std::optional<FileDigest>& digest) {
  return CheckFileAgainst(path, crc, digest ? &*digest : nullptr);
}

// What arrived in `partial`, read once: its CRC-32 (DownloadCheck) and, for a signed package,
// the size and SHA-256 the statement names. A file whole by its CRC-32 that is not the bytes the
// publisher vouches for (one made to match the CRC of another) is StatementFile.
StepResult CheckArrived(const std::u16string& partial, uint32_t crc,
                        const std::optional<FileDigest>& digest) {
  if (!digest)
    return CheckFileAgainst(partial, crc) == FileCheck::Matches
               ? StepResult()
               : StepResult::Failed(Step::DownloadCheck);
  Result<std::unique_ptr<Handle>> file =
      OpenPackageFile(partial, win::GENERIC_READ_, win::FILE_SHARE_READ_, win::OPEN_EXISTING_);
  if (!file)
    return StepResult::Failed(Step::DownloadCheck);
  uint32_t arrivedCrc = 0;
  const std::optional<FileDigest> arrived = HandleDigest(**file, &arrivedCrc);
  if (!arrived || arrivedCrc != crc)
    return StepResult::Failed(Step::DownloadCheck);
  if (*arrived == *digest)
    return {};
  LogLine(u"package statement: " + partial +
          u" arrived whole by its CRC-32 but not the size and SHA-256 the statement names");
  return StepResult::Failed(Step::StatementFile);
}

StepResult RunDownloadWork(DownloadTask& task) {
  if (task.refreshRefusal) {
    if (StepResult refused = task.refreshRefusal(); !refused)
      return End(task, refused);
  }
  if (!BuildDownloadQueue(task)) {
    if (!task.refused)
      return End(task, task.refused);
    // No manifest because not even it fitted on the drive: the package does not fit.
    const bool noRoom = task.manifestHadNoRoom && task.manifestHadNoRoom();
    return End(task, StepResult::Failed(noRoom ? Step::DownloadNoRoom : Step::DownloadManifest));
  }
  StepResult outcome;
  for (const QueuedFile& queued : task.downloadQueue) {
    const PackageEntry& entry = queued.entry;
    // Checks take long on a large file, so a stop asked for meanwhile is honoured before the
    // next transfer starts rather than by it.
    if (task.stop.IsSet()) {
      outcome = StepResult::Failed(Step::DownloadStopped);
      break;
    }
    if (task.sink)
      task.sink->File(entry.title);
    // A file found different is not read again; one that was missing may have arrived under
    // another entry of the same name, and one in use may have been let go.
    const FileCheck present = queued.found == FileCheck::Differs
                                  ? queued.found
                                  : CheckPackageFile(task, entry, queued.digest);
    if (present == FileCheck::Matches)
      continue;
    // Another program holds the file: replacing it would fail, deleting it is not ours to do.
    if (present == FileCheck::InUse) {
      outcome = StepResult::WindowsError(Step::DownloadFileInUse, win::ERROR_SHARING_VIOLATION_);
      break;
    }
    // The transfer writes beside the file, which stays as it is meanwhile (a one-time start into
    // it may still be pending); the download replaces it in one step, written through, only
    // once it is whole and has the entry's CRC. An interrupted download stays to be resumed.
    const std::u16string partial = PartialFilePath(entry.path);
    outcome =
        DownloadToFileWithProgress(entry.url, partial, task.transfer, task.sink, task.stop.Flag());
    if (!outcome)
      break;
    TellVerifying(task, entry.path);
    if (StepResult arrived = CheckArrived(partial, entry.crc, queued.digest); !arrived) {
      static_cast<void>(DeletePackageFile(partial));
      outcome = arrived;
      break;
    }
    if (Result<> placed = RenamePackageFile(partial, entry.path); !placed) {
      outcome = StepResult::From(Step::DownloadPlaceFile, placed);
      break;
    }
  }
  task.downloadQueue.clear();
  return End(task, outcome);
}

}  // namespace

StepResult DownloadWorker(DownloadTask& task) {
  // An exception leaving a thread ends the process: a failed allocation (a huge manifest, a
  // machine short of memory) or any other error fails this run instead, and the window hears
  // of it as of any failure.
  try {
    return RunDownloadWork(task);
  } catch (...) {
    const StepResult failed = StepResult::Failed(Step::DownloadWorker);
    try {
      task.downloadQueue.clear();
      static_cast<void>(End(task, failed));
    } catch (...) {
    }
    return failed;
  }
}

bool BuildDownloadQueue(DownloadTask& task) {
  bool any = false;
  task.refused = {};
  if (task.manifestPath.empty())
    return false;
  // The statement before the manifest: nothing of a manifest it does not name is read.
  if (StepResult covered =
          LoadPackageCover(task.manifestPath, task.keys, task.cover, Step::DownloadManifest);
      !covered) {
    if (covered.step() != Step::DownloadManifest)
      task.refused = covered;
    return false;
  }
  Manifest manifest;
  // Read and write sharing, as the download window always read it.
  if (StepResult loaded = LoadCoveredManifest(manifest, task.manifestPath,
                                              win::FILE_SHARE_READ_ | win::FILE_SHARE_WRITE_,
                                              task.cover, Step::DownloadManifest);
      !loaded) {
    if (loaded.step() != Step::DownloadManifest)
      task.refused = loaded;
    return false;
  }
  for (const ManifestImage& image : manifest.images) {
    if (!image.inUse)
      continue;
    // A package with a file that cannot be fetched or checked is not the package: skipping the
    // entry would report a download that leaves the install without that file.
    if (!QueuePackageEntry(task, image.entry))
      return false;
    any = true;
  }
  return any;
}

bool QueuePackageEntry(DownloadTask& task, const std::optional<PackageEntry>& entry) {
  if (!entry)
    return false;
  std::optional<FileDigest> digest;
  if (task.cover) {
    const StatementFile* covering = CoveringFile(*task.cover, entry->path);
    if (!covering) {
      LogLine(u"package statement: it does not name " + std::u16string(entry->path));
      task.refused = StepResult::Failed(Step::StatementFile);
      return false;
    }
    digest = covering->digest;
  }
  FileCheck found = FileCheck::Missing;
  if (Sys().files().PathFileExists(entry->path)) {
    TellVerifying(task, entry->title);
    found = CheckCovered(entry->path, entry->crc, digest);
    if (found == FileCheck::Matches)
      return true;
  }
  task.downloadQueue.push_back({*entry, found, digest});
  return true;
}

FileCheck CheckPackageFile(DownloadTask& task, const PackageEntry& entry,
                           const std::optional<FileDigest>& digest) {
  if (!Sys().files().PathFileExists(entry.path))
    return FileCheck::Missing;
  TellVerifying(task, entry.path);
  return CheckCovered(entry.path, entry.crc, digest);
}

bool DownloadWorkerThread::Start(DownloadTask& task) {
  if (thread_.joinable())
    return false;
  outcome_ = StepResult::Failed(Step::DownloadStart);
  try {
    thread_ = std::thread([this, &task] { outcome_ = DownloadWorker(task); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

StepResult DownloadWorkerThread::Wait() {
  if (thread_.joinable())
    thread_.join();
  return outcome_;
}

}  // namespace lwp
