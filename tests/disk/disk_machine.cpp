/*
 * Rebuilds a test's inventory, releasing the old one first so that its temporary letters are free
 * again.
 */
#include "disk_machine.h"

namespace lwp {

MachineTest::MachineTest() = default;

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
