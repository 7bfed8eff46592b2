// The firmware's BootNext on a PC whose firmware starts another loader before the Windows boot
// manager: set by the install, put back by a failed one, cleared by the removal while pending.
#include "boot/firmware_boot_next.h"

#include <gtest/gtest.h>

#include "boot/recorded_install.h"
#include "boot/remove.h"
#include "platform/sim/next_start/next_start.h"
#include "platform/sim/sim_load_option.h"
#include "tests/boot/boot_machine.h"
#include "text/wide.h"

namespace lwp {
namespace {

using Variables = SimMachine::FirmwareVariableMap;

std::vector<uint8_t> OptionOn(const Guid& partition, const std::string& description,
                              const std::string& path, uint32_t attributes = 1) {
  simfw::SimLoadOption o;
  o.attributes = attributes;
  o.description = description;
  o.hasPartition = true;
  o.partitionNumber = 1;
  o.partition = partition;
  o.path = path;
  return simfw::BuildLoadOption(o);
}

// The boot machine's EFI system partition is TestGuid(11): Boot0000 the Windows boot manager on
// it, Boot0001 a Linux shim first in BootOrder.
Variables DualBoot() {
  return {{u"Boot0000",
           OptionOn(TestGuid(11), "Windows Boot Manager", "\\EFI\\Microsoft\\Boot\\bootmgfw.efi")},
          {u"Boot0001", OptionOn(TestGuid(11), "ubuntu", "\\EFI\\ubuntu\\shimx64.efi")},
          {u"BootOrder", {1, 0, 0, 0}}};
}

size_t Calls(SimMachine& m, const std::string& name) {
  size_t n = 0;
  for (const SimCall& c : m.Calls()) n += c.name == name;
  return n;
}

TEST(FirmwareBootNext, AnotherLoaderFirstGetsBootNextUntilTheRemoval) {
  BootMachine machine;
  machine.m().SetFirmwareVariables(DualBoot());
  machine.Start();
  ASSERT_TRUE(InstallWinPeWithRecord(machine.env, machine.inventory(), machine.bootLetter, u'C'));
  Variables after = machine.m().FirmwareVariables();
  EXPECT_EQ((std::vector<uint8_t>{0, 0}), after[u"BootNext"]);
  EXPECT_EQ(DualBoot()[u"BootOrder"], after[u"BootOrder"]);  // the user's order stays
  // The boot machine's boot manager file is text; the model starts only a PE image.
  const std::u16string bootDir = machine.storePath.substr(0, machine.storePath.size() - 3);
  machine.m().PutFile(bootDir + u"bootmgfw.efi", "MZ");
  const nextstart::Starts starts = nextstart::PredictStarts(machine.m(), nullptr);
  EXPECT_EQ(nextstart::Start::Kind::WinPe, starts.next.kind) << starts.next.Text();
  EXPECT_EQ("other Boot0001 (ubuntu)", starts.after.Text());

  const RemoveOutcome removed = RemoveWinPeFromStore(machine.env, machine.inventory());
  EXPECT_TRUE(removed.complete);
  EXPECT_FALSE(machine.m().FirmwareVariables().contains(u"BootNext"));
}

TEST(FirmwareBootNext, TheRemovalLeavesABootNextSetSinceByOthers) {
  BootMachine machine;
  machine.m().SetFirmwareVariables(DualBoot());
  machine.Start();
  ASSERT_TRUE(InstallWinPeWithRecord(machine.env, machine.inventory(), machine.bootLetter, u'C'));
  ASSERT_TRUE(
      machine.m().firmware().WriteFirmwareVariable(u"BootNext", win::EFI_GLOBAL_VARIABLE_, {1, 0}));
  EXPECT_TRUE(RemoveWinPeFromStore(machine.env, machine.inventory()).complete);
  EXPECT_EQ((std::vector<uint8_t>{1, 0}), machine.m().FirmwareVariables()[u"BootNext"]);
}

TEST(FirmwareBootNext, WindowsFirstOrBiosChangesNoFirmwareVariable) {
  for (bool uefi : {true, false}) {
    SCOPED_TRACE(uefi ? "UEFI, Windows boot manager first" : "BIOS");
    BootMachine machine({.uefi = uefi});
    machine.Start();
    ASSERT_TRUE(InstallWinPeWithRecord(machine.env, machine.inventory(), machine.bootLetter, u'C'));
    EXPECT_EQ(0u, Calls(machine.m(), "SetFirmwareEnvironmentVariable"));
    EXPECT_EQ(0u, machine.m().FirmwareVariables().count(u"BootNext"));
  }
}

// Where BootNext cannot do its work the install fails with its own step, and the store and
// BootNext are as they were.
TEST(FirmwareBootNext, AFailingBootNextFailsTheInstallAndPutsAllBack) {
  struct Case {
    const char* what;
    Variables variables;
    bool ignoresBootNext;
    Step step;
  };
  Variables noWindows = DualBoot();
  noWindows[u"Boot0000"] =
      OptionOn(TestGuid(99), "Windows Boot Manager", "\\EFI\\Microsoft\\Boot\\bootmgfw.efi");
  Variables pending = DualBoot();
  pending[u"BootNext"] = {1, 0};
  const Case cases[] = {
      {"no option for this partition's boot manager", noWindows, false,
       Step::FirmwareNoWindowsOption},
      {"firmware that drops BootNext", DualBoot(), true, Step::FirmwareBootNext},
      {"firmware that drops BootNext, another BootNext pending", pending, true,
       Step::FirmwareBootNext},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BootMachine machine;
    machine.m().SetFirmwareVariables(c.variables);
    machine.m().SetFirmwareIgnoresBootNext(c.ignoresBootNext);
    machine.Start();
    const std::string before = machine.FlushedStore();
    const StepResult result =
        InstallWinPeWithRecord(machine.env, machine.inventory(), machine.bootLetter, u'C');
    EXPECT_EQ(c.step, result.step()) << ToUtf8(result.Text());
    EXPECT_EQ(before, machine.FlushedStore());
    EXPECT_EQ(c.variables, machine.m().FirmwareVariables());
  }
}

}  // namespace
}  // namespace lwp
