// Everything one run of the program sets up and later steps work on, owned by whoever runs it
// (the Windows program's entry, the host build's runner) and handed down to each step as the
// part it needs, so that no step reaches for process-wide state and a new run starts from
// nothing but what its owner put in.
#pragma once

#include <memory>

#include "app/startup_task.h"
#include "boot/boot_scan.h"
#include "disk/disk_inventory.h"
#include "download/transfer_settings.h"
#include "platform/platform.h"
#include "platform/system_services.h"
#include "system/system_environment.h"

namespace lwp {

struct RunState {
  // The single-instance mutex, held for the whole run: a second copy sees it and stops.
  std::unique_ptr<NamedObject> instanceMutex;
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
  // Which authorities every transfer of the run trusts and where it connects: the product leaves
  // the defaults; the host build's runner trusts a test authority and routes the package host.
  TransferSettings transfer;
  // The task that brings the local manifest up to date, started with the package work; the
  // download asks it whether the manifest lacked room, the stop ends it.
  StartupTask startup;
};

}  // namespace lwp
