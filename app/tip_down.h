// The download window: a modal window with one status label, the current file's progress bar and
// under it a line of its bytes, speed and time left, while its worker thread verifies and
// downloads the package. It closes itself when the
// worker has ended; its result is 1 when every package file in use is on disk with its CRC-32.
// The user may close it (Esc, Alt+F4): the worker is stopped, the window closes at the worker's
// end with result 0 and the outcome DownloadStopped, and the partial file waits to be resumed.
#pragma once

#include <atomic>
#include <chrono>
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
  // The rate line changes at most this often: fast enough to look alive, slow enough to read.
  static constexpr std::chrono::milliseconds kRateInterval{250};

  // `work` is what the worker is to do (the local manifest found as the window opens, the run's
  // transfer settings); the window makes itself its sink.
  explicit TipDown(DownloadTask work);
  ~TipDown() override;

  void OnWindowInit() override;
  LResult FilterMessage(uint32_t message, WParam wParam, LParam lParam) override;

  // DownloadSink, called on the worker thread: each call is queued for the window's thread and
  // a message posted to it, so the window handles them there, in order.
  void File(const std::u16string& title) override;
  void Progress(uint64_t received, uint64_t total) override;
  void Status(const std::u16string& text) override;
  void End(const StepResult& outcome) override;

  // The worker's task: the local manifest's path and the queue of files to fetch.
  const DownloadTask& Task() const { return task; }
  // What the run ended with: the step that failed, or success; DownloadStart until a worker has
  // run.
  const StepResult& Outcome() const { return outcome; }

 private:
  // One call of the sink, waiting for the window's thread beside the message posted for it.
  struct SinkCall {
    uint32_t message = 0;
    uint64_t received = 0;
    uint64_t total = 0;
    // When the worker reported the progress: the speed is the transfer's, whenever the window
    // gets to take the call.
    RateClock::time_point at{};
    std::u16string text;
  };

  void Queue(SinkCall call);
  // The call the message `message` was posted for; false when none waits.
  bool TakeCall(uint32_t message, SinkCall& call);
  void ShowStatus();
  // The bar follows the file being fetched: empty when the worker turns to the next file.
  void ShowProgress(const SinkCall& call);
  // The bytes, speed and time left of the file being fetched, a few times a second at most.
  void ShowRate(const SinkCall& call);
  // The worker has said its last word (or never started): set the result and close.
  void EndRun(int dialogResult);
  void WaitForWorker();

  kit::Control* tipLabel = nullptr;
  kit::Progress* progressBar = nullptr;
  kit::Control* rateLabel = nullptr;
  DownloadTask task;
  DownloadStatus status;
  RateLine rate{kRateInterval};
  // Where the worker posts: fixed before the worker starts, so the worker never reads the
  // window object's own handle while the UI thread changes it.
  std::atomic<WindowHandle> postTarget{0};
  // The sink's calls travel beside their posted messages, one queued call per message.
  std::mutex callLock;
  std::deque<SinkCall> calls;
  StepResult outcome = StepResult::Failed(Step::DownloadStart);
  bool workerStarted = false;
  bool runEnded = false;
  // Last member: destroyed (and joined) first, while everything the worker uses still exists.
  DownloadWorkerThread workerThread;
};

}  // namespace lwp
