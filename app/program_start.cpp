#include "app/program_start.h"

#include <chrono>

#include "app/package_places.h"
#include "app/startup_task.h"
#include "boot/boot_scan.h"
#include "disk/disk_inventory.h"
#include "download/transfer.h"

namespace lwp {

namespace {

// How long the exit waits for the start-up task to notice its stop flag. Between attempts it
// sleeps 200 ms; a task still busy after this is inside a transfer, and the transfer library is
// then left as it is for the process's end to reclaim.
constexpr std::chrono::milliseconds kStartupTaskStopWait{500};

}  // namespace

void StartProgram(RunState& run) {
  run.transferLibraryReady = InitTransferLibrary();
  run.inventory = DiskInventory::Build();
  StartupBootScan(run.environment, *run.inventory, run.bootScan);
}

void StartPackageWork(RunState& run) {
  PreparePackagePlaces(run.environment);
  run.startup.Start(run.environment.packages().localManifest, run.transfer);
}

void StopProgram(RunState& run) {
  if (run.stopped)
    return;
  run.stopped = true;
  run.bootScan = {};
  run.inventory.reset();
  // The start-up task may still be fetching: clean the transfer library up only once it has
  // stopped, so the clean-up never pulls the library from under a transfer.
  if (run.startup.Stop(kStartupTaskStopWait) && run.transferLibraryReady) {
    CleanupTransferLibrary();
    run.transferLibraryReady = false;
  }
}

}  // namespace lwp
