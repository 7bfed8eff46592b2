// The start-up task: brings the local manifest up to date on its own thread while the main window
// is open. Nobody waits for it during the run; at exit it is asked to stop, and the transfer
// library is cleaned up only once it has stopped, never under a transfer in progress.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "download/transfer_settings.h"
#include "system/step_result.h"

namespace lwp {

// One run's task, owned by the run (app/run_state.h). Its thread is detached: it shares the
// task's state and keeps it alive for as long as it runs, so a run that ends while a transfer is
// still in progress leaves the thread to the process's end without pulling its state away.
class StartupTask {
 public:
  StartupTask() = default;
  StartupTask(StartupTask&&) = default;
  StartupTask& operator=(StartupTask&&) = default;
  StartupTask(const StartupTask&) = delete;
  StartupTask& operator=(const StartupTask&) = delete;

  // Starts the task (once per run) on the local manifest at `localManifestPath`, transferring as
  // `settings` say; false when it has started before or the thread cannot start.
  bool Start(const std::u16string& localManifestPath, const TransferSettings& settings);
  // The task has been started and has not finished.
  bool Running() const;
  // Asks the task to stop and waits up to `limit` for its end. True when no task is running any
  // more; false when it is still inside a transfer.
  bool Stop(std::chrono::milliseconds limit);

  // Whether the task's download of the local manifest failed for room on its drive: the package
  // does not fit either. Answered on any thread, for as long as the answer lives, so a download
  // worker can ask it when it finds no local manifest; false when the task never started.
  std::function<bool()> NoRoomAnswer() const;
  // Whether the task's refresh was refused for the publisher's statement (a Statement* step;
  // success when not, or when the task never started or has not ended). Answered on any thread.
  std::function<StepResult()> RefusalAnswer() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace lwp
