// The simulated machines the fuzz targets run on: the common shapes of tests/machines/, read
// once, from which a fresh machine is made for every input (so no input sees what an earlier
// one left behind).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/sim/sim_machine.h"

namespace lwp::fuzz {

// What a fuzz machine keeps of a description: its disks, volumes and system facts. Files are
// left out; each target puts the few it needs.
struct MachineShape {
  std::string name;
  std::vector<SimDisk> disks;
  std::vector<SimVolume> volumes;
  KernelSharedData kernel;
  std::u16string windowsDirectory;
  bool uefi = false;
};

// The four common shapes, in a fixed order ("uefi-win10", "bios-win7", "uefi-win7",
// "winpe-two-disks"). A description that cannot be read ends the process: a fuzz run on a
// machine that is not there would prove nothing.
const std::vector<MachineShape>& CommonShapes();

// Makes `machine` the shape: disks, volumes, system facts, and the backup, restore and
// system-environment privileges enabled as the start-up step leaves them.
void BuildShape(SimMachine& machine, const MachineShape& shape);

// The letter of the running Windows's drive in a shape.
char16_t WindowsLetter(const MachineShape& shape);

}  // namespace lwp::fuzz
