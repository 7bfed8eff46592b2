#include "disk_machine.h"

#include "system/path_table.h"
#include "system/system_environment.h"

namespace lwp {

MachineTest::MachineTest() {
  Environment() = SystemEnvironment{};
  ResetPathTable();
}

MachineTest::~MachineTest() {
  ReleaseInventory();
}

DiskInventory& MachineTest::BuildInventory() {
  ReleaseInventory();
  inventory_ = DiskInventory::Build();
  return *inventory_;
}

void MachineTest::ReleaseInventory() {
  inventory_.reset();
}

}  // namespace lwp
