// The download window: a modal window with one status label and the current file's progress
// bar while its worker thread verifies and downloads the package. It closes itself when the
// worker has ended; its result is 1 when every package file in use is on disk with its CRC-32.
// The user may close it (Esc, Alt+F4): the worker is stopped, the window closes at the worker's
// end with result 0 and the outcome DownloadStopped, and the partial file waits to be resumed.
#pragma once

#include <atomic>
#include <deque>
#include <mutex>
#include <string>

#include "app/iwindow.h"
#include "download/download_sink.h"
#include "download/download_worker.h"
#include "download/status_text.h"
#include "kit/progress.h"
#include "system/step_result.h"

namespace lwp {

class TipDown : public DiaglogBase, public DownloadSink {
 public:
  TipDown();
  ~TipDown() override;

  void OnWindowInit() override;
  LResult FilterMessage(uint32_t message, WParam wParam, LParam lParam) override;

  // DownloadSink, called on the worker thread.
  void Post(uint32_t message, uint32_t wParam, int32_t lParam) override;
  void PostText(uint32_t message, const std::u16string& text) override;

  // The worker's task: the local manifest's path and the queue of files to fetch.
  const DownloadTask& Task() const { return task; }
  // What the run ended with: the step that failed, or success; DownloadStart until a worker has
  // run.
  const StepResult& Outcome() const { return outcome; }

 private:
  void ShowStatus();
  // The bar follows the file being fetched: empty when the worker turns to the next file.
  void ShowProgress(uint32_t message, uint32_t total, int32_t received);
  // The worker has said its last word (or never started): set the result and close.
  void EndRun(int dialogResult);
  void WaitForWorker();

  kit::Control* tipLabel = nullptr;
  kit::Progress* progressBar = nullptr;
  DownloadTask task;
  DownloadStatus status;
  // Where the worker posts: fixed before the worker starts, so the worker never reads the
  // window object's own handle while the UI thread changes it.
  std::atomic<WindowHandle> postTarget{0};
  // Texts travel beside their posted messages, one queued text per text message.
  std::mutex textLock;
  std::deque<std::u16string> texts;
  StepResult outcome = StepResult::Failed(Step::DownloadStart);
  bool workerStarted = false;
  bool runEnded = false;
  // Last member: destroyed (and joined) first, while everything the worker uses still exists.
  DownloadWorkerThread workerThread;
};

}  // namespace lwp
