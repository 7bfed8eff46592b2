/*
 * Reads four machine descriptions into plain shapes on first use and fills blank simulated
 * machines from them. CommonShapes keeps the shapes for the rest of the process, so the
 * description files are parsed once. A target then picks a shape, hands it to BuildShape with a
 * new machine, and asks WindowsLetter which drive its files go on.
 */
#include "fuzz/fuzz_machines.h"

#include <cstdio>
#include <cstdlib>

#include "platform/sim/sim_description.h"

#ifndef LWP_FUZZ_MACHINES_DIR
#error "LWP_FUZZ_MACHINES_DIR must name tests/machines (a build setting)"
#endif

namespace lwp::fuzz {

namespace {

// Any probe result other than ERROR_INVALID_FUNCTION_ counts as UEFI, a variable that is not found
// included.
MachineShape ReadShape(const std::string& name) {
  std::string path = std::string(LWP_FUZZ_MACHINES_DIR) + "/" + name + ".json";
  SimDescriptionResult loaded = LoadSimMachineFile(path);
  if (!loaded.machine) {
    std::fprintf(stderr, "fuzz: cannot read the machine %s: %s\n", path.c_str(),
                 loaded.error.c_str());
    std::abort();
  }
  SimMachine& m = *loaded.machine;
  MachineShape shape;
  shape.name = name;
  shape.disks = m.Disks();
  shape.volumes = m.Volumes();
  shape.kernel = m.system().ReadKernelSharedData();
  shape.windowsDirectory = m.system().GetWindowsDirectory();
  // The sim answers the firmware probe as the description's firmware would.
  shape.uefi = m.firmware()
                   .GetFirmwareEnvironmentVariable(u"", u"{00000000-0000-0000-0000-000000000000}")
                   .error() != win::ERROR_INVALID_FUNCTION_;
  return shape;
}

}  // namespace

const std::vector<MachineShape>& CommonShapes() {
  // The first byte of a seed indexes this list modulo its size, so 5 % 4 picks bios-win7.
  // Reordering or inserting a shape would run the existing seeds on different machines.
  static const std::vector<MachineShape> shapes = {ReadShape("uefi-win10"), ReadShape("bios-win7"),
                                                   ReadShape("uefi-win7"),
                                                   ReadShape("winpe-two-disks")};
  return shapes;
}

void BuildShape(SimMachine& machine, const MachineShape& shape) {
  machine.SetSystemRoot(shape.kernel.ntSystemRoot);
  machine.SetWindowsDirectory(shape.windowsDirectory);
  machine.SetVersion(shape.kernel.ntMajorVersion, shape.kernel.ntMinorVersion,
                     shape.kernel.ntBuildNumber);
  machine.SetFirmwareUefi(shape.uefi);
  for (const SimDisk& disk : shape.disks) machine.AddDisk(disk);
  for (const SimVolume& volume : shape.volumes) machine.AddVolume(volume);
  for (const char16_t* privilege :
       {u"SeBackupPrivilege", u"SeRestorePrivilege", u"SeSystemEnvironmentPrivilege"})
    machine.SetPrivilegeEnabled(privilege, true);
}

// Takes the first character of the system root, so C:\Windows gives C.
char16_t WindowsLetter(const MachineShape& shape) {
  return shape.kernel.ntSystemRoot.empty() ? u'C' : shape.kernel.ntSystemRoot[0];
}

}  // namespace lwp::fuzz
