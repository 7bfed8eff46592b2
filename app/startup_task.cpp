#include "app/startup_task.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "download/manifest_refresh.h"

namespace lwp {

// Shared with the detached thread, which keeps it alive for as long as it runs.
struct StartupTask::State {
  std::atomic<bool> stop{false};
  // Written by the task's thread as the refresh ends, read by the download worker's.
  std::atomic<bool> noRoom{false};
  StepResult refused;  // under `lock`
  std::mutex lock;
  std::condition_variable ended;
  bool running = false;
};

bool StartupTask::Start(const std::u16string& localManifestPath, const TransferSettings& settings) {
  if (state_)
    return false;
  auto state = std::make_shared<State>();
  state->running = true;
  try {
    std::thread([state, localManifestPath, settings] {
      // Nothing may leave the thread: an exception there would end the whole program. A refresh
      // that fails this way changes nothing, as any failed refresh.
      try {
        const RefreshOutcome outcome =
            RefreshLocalManifest(localManifestPath, settings, &state->stop);
        state->noRoom = outcome.noRoom;
        std::lock_guard<std::mutex> hold(state->lock);
        state->refused = outcome.refused;
      } catch (...) {
      }
      std::lock_guard<std::mutex> hold(state->lock);
      state->running = false;
      state->ended.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return false;
  }
  state_ = state;
  return true;
}

bool StartupTask::Running() const {
  if (!state_)
    return false;
  std::lock_guard<std::mutex> hold(state_->lock);
  return state_->running;
}

bool StartupTask::Stop(std::chrono::milliseconds limit) {
  if (!state_)
    return true;
  state_->stop = true;
  std::unique_lock<std::mutex> hold(state_->lock);
  return state_->ended.wait_for(hold, limit, [&] { return !state_->running; });
}

std::function<StepResult()> StartupTask::RefusalAnswer() const {
  return [state = state_] {
    if (!state)
      return StepResult();
    std::lock_guard<std::mutex> hold(state->lock);
    return state->refused;
  };
}

std::function<bool()> StartupTask::NoRoomAnswer() const {
  return [state = state_] { return state && state->noRoom.load(); };
}

}  // namespace lwp
