// The start-up task: brings the local manifest up to date on its own thread while the main window
// is open. Nobody waits for it during the run; at exit it is asked to stop, and the transfer
// library is cleaned up only once it has stopped, never under a transfer in progress.
#pragma once

#include <chrono>

namespace lwp {

// Starts the task (once per run); false when the thread cannot start.
bool StartStartupManifestThread();
// The task has been started and has not finished.
bool StartupManifestThreadRunning();
// Asks the task to stop and waits up to `limit` for its end. True when no task is running any
// more; false when it is still inside a transfer.
bool StopStartupManifestThread(std::chrono::milliseconds limit);

}  // namespace lwp
