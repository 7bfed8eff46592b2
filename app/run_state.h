// Everything one run of the program sets up and later steps work on, owned by whoever runs it
// (the main window, the install without windows) and handed down to each step as the part it
// needs, so that no step reaches for process-wide state and a new run starts from nothing.
#pragma once

#include <memory>

#include "boot/boot_scan.h"
#include "disk/disk_inventory.h"
#include "system/system_environment.h"

namespace lwp {

struct RunState {
  // The facts of the PC read as the program started; the package's places follow from them.
  SystemEnvironment environment;
  // The disks as start-up found them; every later step works on this picture.
  std::unique_ptr<DiskInventory> inventory;
  // Whether start-up has looked at the boot configuration, so the install does not again.
  BootScanMark bootScan;
  // Whether start-up brought the transfer library up, so the stop cleans up only what it made.
  bool transferLibraryReady = false;
  // StopProgram has run: however many ways the program ends, it stops once.
  bool stopped = false;
};

}  // namespace lwp
