#include "download/download_worker.h"

#include <tinyxml.h>

#include <optional>
#include <system_error>

#include "download/file_integrity.h"
#include "download/manifest.h"
#include "download/status_text.h"
#include "download/transfer.h"
#include "platform/platform.h"
#include "system/code_page.h"
#include "system/path_table.h"

namespace lwp {

namespace {

void PostVerifying(DownloadTask& task, const char16_t* name) {
  if (task.sink)
    task.sink->PostText(WM_DOWN_STATUS, VerifyingText(name));
}

void Post(DownloadTask& task, uint32_t message) {
  if (task.sink)
    task.sink->Post(message, 0, 0);
}

}  // namespace

DownloadTask MakeDownloadTask(DownloadSink* sink) {
  DownloadTask task;
  task.sink = sink;
  const char16_t* manifest = PathOf(PathSlot::LocalManifestPath);
  if (Sys().PathFileExists(manifest))
    task.manifestPath = manifest;
  return task;
}

namespace {

StepResult RunDownloadWork(DownloadTask& task) {
  if (!BuildDownloadQueue(task)) {
    Post(task, WM_DOWN_FAILED);
    return StepResult::Failed(Step::DownloadManifest);
  }
  StepResult outcome;
  for (const PackageEntry& entry : task.downloadQueue) {
    // Checks take long on a large file, so a stop asked for meanwhile is honoured before the
    // next transfer starts rather than by it.
    if (task.stop.IsSet()) {
      outcome = StepResult::Failed(Step::DownloadStopped);
      break;
    }
    if (task.sink)
      task.sink->PostText(WM_DOWN_ITEM, entry.title);
    if (CheckPackageFile(task, entry))
      continue;
    // The transfer writes beside the file and renames only what arrived whole: a file under
    // the package's own name is always complete or damaged, never a leftover, so the check
    // that deletes a damaged file never takes a download that was merely interrupted.
    const std::u16string partial = PartialFilePath(entry.path);
    outcome = DownloadToFileWithProgress(entry.url, partial, task.sink, task.stop.Flag());
    if (outcome &&
        !Sys().MoveFileEx(partial, entry.path,
                          win::MOVEFILE_REPLACE_EXISTING_ | win::MOVEFILE_WRITE_THROUGH_))
      outcome = StepResult::WindowsError(Step::DownloadPlaceFile, Sys().LastError());
    if (outcome && !CheckPackageFile(task, entry))
      outcome = StepResult::Failed(Step::DownloadCheck);
    if (!outcome)
      break;
  }
  task.downloadQueue.clear();
  Post(task, outcome ? WM_DOWN_SUCCEEDED : WM_DOWN_FAILED);
  return outcome;
}

}  // namespace

StepResult DownloadWorker(DownloadTask& task) {
  // An exception leaving a thread ends the process: a failed allocation (a huge manifest, a
  // machine short of memory) or any other error fails this run instead, and the window hears
  // of it as of any failure.
  try {
    return RunDownloadWork(task);
  } catch (...) {
    try {
      task.downloadQueue.clear();
      Post(task, WM_DOWN_FAILED);
    } catch (...) {
    }
    return StepResult::Failed(Step::DownloadWorker);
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
  if (Sys().PathFileExists(entry->path)) {
    PostVerifying(task, entry->title);
    if (VerifyOrDelete(entry->path, entry->crc))
      return true;
  }
  task.downloadQueue.push_back(*entry);
  return true;
}

bool CheckPackageFile(DownloadTask& task, const PackageEntry& entry) {
  if (!Sys().PathFileExists(entry.path))
    return false;
  PostVerifying(task, entry.path);
  return VerifyOrDelete(entry.path, entry.crc);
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
