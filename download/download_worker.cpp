#include "download/download_worker.h"

#include <tinyxml.h>

#include <optional>
#include <system_error>

#include "download/status_text.h"
#include "download/transfer.h"
#include "package/file_integrity.h"
#include "package/manifest.h"
#include "platform/platform.h"
#include "system/code_page.h"
#include "system/package_folder.h"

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
  if (Sys().PathFileExists(localManifestPath))
    task.manifestPath = localManifestPath;
  return task;
}

namespace {

StepResult RunDownloadWork(DownloadTask& task) {
  if (!BuildDownloadQueue(task)) {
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
    const FileCheck present =
        queued.found == FileCheck::Differs ? queued.found : CheckPackageFile(task, entry);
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
    if (CheckFileAgainst(partial, entry.crc) != FileCheck::Matches) {
      DeletePackageFile(partial);
      outcome = StepResult::Failed(Step::DownloadCheck);
      break;
    }
    if (!RenamePackageFile(partial, entry.path)) {
      outcome = StepResult::WindowsError(Step::DownloadPlaceFile, Sys().LastError());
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
  std::optional<std::string> ansiPath = WideToAnsi(task.manifestPath.c_str());
  TiXmlDocument document;
  if (!ansiPath || !LoadScrambledFile(document, ansiPath->c_str()))
    return false;
  const TiXmlElement* root = document.FirstChildElement();
  if (!root)
    return false;
  for (const TiXmlElement* image = root->FirstChildElement("IMAGE"); image;
       image = image->NextSiblingElement("IMAGE")) {
    if (!IndexInUse(image))
      continue;
    // A package with a file that cannot be fetched or checked is not the package: skipping the
    // entry would report a download that leaves the install without that file.
    if (!QueuePackageEntry(task, image))
      return false;
    any = true;
  }
  return any;
}

bool QueuePackageEntry(DownloadTask& task, const TiXmlElement* image) {
  std::optional<PackageEntry> entry = ReadPackageEntry(image);
  if (!entry)
    return false;
  FileCheck found = FileCheck::Missing;
  if (Sys().PathFileExists(entry->path)) {
    TellVerifying(task, entry->title);
    found = CheckFileAgainst(entry->path, entry->crc);
    if (found == FileCheck::Matches)
      return true;
  }
  task.downloadQueue.push_back({*entry, found});
  return true;
}

FileCheck CheckPackageFile(DownloadTask& task, const PackageEntry& entry) {
  if (!Sys().PathFileExists(entry.path))
    return FileCheck::Missing;
  TellVerifying(task, entry.path);
  return CheckFileAgainst(entry.path, entry.crc);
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
