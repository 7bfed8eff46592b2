#include "disk_machine.h"

#include "system/path_table.h"
#include "system/system_environment.h"

namespace lwp {

MachineTest::MachineTest() {
  Environment() = SystemEnvironment{};
  ResetPathTable();
}

MachineTest::~MachineTest() {
  DiskInventory::Release();
}

DiskInventory& MachineTest::BuildInventory() {
  DiskInventory::Release();
  return DiskInventory::Instance();
}

}  // namespace lwp
