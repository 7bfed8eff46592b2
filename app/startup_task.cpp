#include "app/startup_task.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "download/manifest_refresh.h"

namespace lwp {

namespace {

// Shared with the detached thread, which keeps it alive for as long as it runs.
struct TaskState {
  std::atomic<bool> stop{false};
  std::mutex lock;
  std::condition_variable ended;
  bool running = false;
};

std::shared_ptr<TaskState>& Current() {
  static std::shared_ptr<TaskState> state;
  return state;
}

}  // namespace

bool StartStartupManifestThread() {
  if (Current())
    return false;
  auto state = std::make_shared<TaskState>();
  state->running = true;
  try {
    std::thread([state] {
      // Nothing may leave the thread: an exception there would end the whole program. A refresh
      // that fails this way changes nothing, as any failed refresh.
      try {
        RefreshLocalManifest(&state->stop);
      } catch (...) {
      }
      std::lock_guard<std::mutex> hold(state->lock);
      state->running = false;
      state->ended.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return false;
  }
  Current() = state;
  return true;
}

bool StartupManifestThreadRunning() {
  const std::shared_ptr<TaskState>& state = Current();
  if (!state)
    return false;
  std::lock_guard<std::mutex> hold(state->lock);
  return state->running;
}

bool StopStartupManifestThread(std::chrono::milliseconds limit) {
  const std::shared_ptr<TaskState>& state = Current();
  if (!state)
    return true;
  state->stop = true;
  std::unique_lock<std::mutex> hold(state->lock);
  return state->ended.wait_for(hold, limit, [&] { return !state->running; });
}

}  // namespace lwp
