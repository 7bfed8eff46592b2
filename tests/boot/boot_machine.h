// Small simulated machines for the boot tests: one system disk (GPT with an EFI system partition,
// or MBR with an active "System Reserved" partition), Windows on a lettered partition, the WinPE
// package under \WINPE, and a real BCD store from the fixtures on the boot partition.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "boot/boot_scan.h"
#include "disk/disk_inventory.h"
#include "platform/sim/sim_machine.h"
#include "system/step_result.h"
#include "system/system_environment.h"

namespace lwp {

struct BootMachineShape {
  bool uefi = true;  // UEFI with x64 Windows (the program under WOW64); BIOS with 32-bit Windows
  uint32_t major = 10, minor = 0, build = 19045;
  char16_t windowsLetter = u'C';
  // Windows has its system store loaded at HKLM\BCD00000000 (false: the program must mount it).
  bool storeMounted = true;
  // A store file on the boot partition; empty for none.
  std::string fixtureStore;  // default: the BIOS or UEFI system store by firmware
  bool pointLoaderAtWindows = true;
  bool packageFiles = true;  // \WINPE\WINPE.WIM, BOOT.SDI, bootmgr.efi, bootmgfw.efi
  bool bootEditor = true;    // \Windows\System32\bcdedit.exe exists
};

class BootMachine {
 public:
  explicit BootMachine(const BootMachineShape& shape = {});
  ~BootMachine();

  // Starts the program's view of the machine as the main window would: system environment,
  // disk inventory and the start-up boot scan.
  void Start(bool scan = true);

  SimMachine& m() { return machine_; }
  // The inventory this machine's run works on, built by Start (or on first use).
  DiskInventory& inventory();
  const BootMachineShape& shape() const { return shape_; }
  SimDisk disk;     // the system disk as added
  Guid bootVolume;  // the boot partition's volume
  uint32_t bootPartition = 1;
  uint32_t windowsPartition = 0;
  std::u16string storePath;  // Windows path of the store file, through the boot volume
  std::string StoreHostFile() const;
  // The store as an independent reader sees its file (a loaded store is flushed first).
  std::string FlushedStore();
  // The facts the program reads at start-up: before Start, those of the shape (outside WinPE).
  SystemEnvironment env;
  // This machine's run's start-up scan (Start makes it unless told not to).
  BootScanMark scanMark;
  // Letter the inventory gave the boot partition (0 before Start).
  char16_t bootLetter = 0;

 private:
  BootMachineShape shape_;
  SimMachine machine_;
  ScopedPlatform scope_{machine_};
  // Last, so it goes first: its letters are removed while the machine is still installed.
  std::unique_ptr<DiskInventory> inventory_;
};

// Writes a WinPE entry into the store as an install's store writer does (WriteWinPeEntryObjects),
// with `record` the installation record first as the install writes it: what an install cut
// short before the boot manager files and the next start leaves for the next one to find.
// `loader`, when given, gets the loader's GUID text.
StepResult WriteEntryObjects(BootMachine& machine, char16_t ramdiskLetter = u'C',
                             bool record = false, std::u16string* loader = nullptr);

// A partition GUID / disk GUID made from a number, for readable fixtures.
Guid TestGuid(uint32_t n);
// The package's EFI files: PE images for the simulated x64 firmware, then `text`.
std::string PackageEfiBytes(const std::string& text);
// The WinPE package on `letter`: \WINPE\ with the image, the SDI and the two EFI files, listed
// with their CRCs in the local manifest, in a folder only administrators may change.
void PutWinPePackage(SimMachine& m, char16_t letter);
// Rewrites the local manifest on `letter` to list these files of \WINPE\ with their CRCs now.
void ListInManifest(SimMachine& m, char16_t letter, const std::vector<std::string>& names);
// The Windows files ProbeWindowsInstallation and the loader test look for, on `letter`.
void PutWindowsFiles(SimMachine& m, char16_t letter, uint16_t major, uint16_t minor,
                     uint16_t build);

}  // namespace lwp
