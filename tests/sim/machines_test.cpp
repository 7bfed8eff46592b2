#include <gtest/gtest.h>

#include "platform/sim/sim_machine.h"
#include "tests/support/machine.h"

namespace lwp {
namespace {

TEST(SimMachines, TheFourCommonShapesLoad) {
  for (const char* name : {"uefi-win10", "bios-win7", "uefi-win7", "winpe-two-disks"}) {
    SCOPED_TRACE(name);
    std::unique_ptr<SimMachine> m = LoadTestMachine(name);
    EXPECT_FALSE(m->Volumes().empty());
  }
}

}  // namespace
}  // namespace lwp
