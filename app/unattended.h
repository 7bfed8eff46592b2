// The runs without windows, for administrators who deploy the program: an install that asks
// nothing and a remove that undoes every install. Each step is printed on the console of whoever
// started the program and written to the run log; the answer is the process exit code
// (app/exit_codes.h).
#pragma once

#include "app/run_state.h"
#include "system/system_environment.h"

namespace lwp {

// The windowed install's checks in the same order, on the partitions the main window would
// preselect, with the same download, checks and entry; no question is asked. `run` is the run's
// state as its owner made it. `restart`: restart into WinPE at the end. `suspendBitLocker`: where
// BitLocker protection of the system partition is on, suspend it for one restart (the window's
// question); without it such a run ends with kExitBitLockerOn, nothing changed.
int RunUnattendedInstall(RunState& run, bool restart, bool suspendBitLocker);

// Undoes every install (boot/remove.h); deletes the package files unless `keepFiles`. 0 when
// nothing of ours is left.
int RunUnattendedRemove(const SystemEnvironment& env, bool keepFiles);

}  // namespace lwp
