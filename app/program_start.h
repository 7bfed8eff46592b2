// What the program sets up as its main window opens, and takes down as it ends.
//
// Start-up runs on the UI thread before the window first shows, in two halves around the
// window filling its combos: first the transfer library, the disk inventory (the one scan of the
// disks) and the start-up look at the boot configuration; then the package places and the task
// that brings the local manifest up to date.
#pragma once

#include "app/run_state.h"

namespace lwp {

// The first half, into the run's state that its owner made with the system environment: the
// transfer library, the inventory the window shows and the boot scan's mark.
void StartProgram(RunState& run);

// The second half, once the window has taken its choice from the inventory: the package places,
// then the run's start-up task with the run's transfer settings.
void StartPackageWork(RunState& run);

// Releases what start-up made: the boot scan's state, the inventory (removing the drive letters
// it defined), and, once the start-up task has stopped, the transfer library.
// Runs once; later calls do nothing.
void StopProgram(RunState& run);

}  // namespace lwp
