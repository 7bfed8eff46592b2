// The disk tests' machines: built from the support's disks and volumes (tests/support/sim_disks.h),
// installed as the platform for one test, with the inventory made from them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "disk/disk_inventory.h"
#include "platform/sim/sim_machine.h"
#include "tests/support/sim_disks.h"

namespace lwp {

// A test with its own machine installed as the platform. The inventory is released before the
// machine goes, so its temporary letters are removed on the machine that defined them.
class MachineTest : public ::testing::Test {
 protected:
  MachineTest();
  ~MachineTest() override;

  // A new inventory built from the machine as it stands (the last one goes first).
  DiskInventory& BuildInventory();
  // Ends the inventory, removing the drive letters it defined.
  void ReleaseInventory();

  SimMachine machine;

 private:
  ScopedPlatform scope_{machine};
  std::unique_ptr<DiskInventory> inventory_;
};

}  // namespace lwp
