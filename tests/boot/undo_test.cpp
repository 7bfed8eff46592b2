// Install, then undo: on every real store of the fixtures and every common machine shape, the
// store read back by an independent reader holds exactly the keys and values it held before.
#include <gtest/gtest.h>

#include <algorithm>

#include "boot/bcd_store.h"
#include "boot/boot_scan.h"
#include "boot/install_record.h"
#include "boot/our_objects.h"
#include "boot/recorded_install.h"
#include "boot/remove.h"
#include "boot/winpe_entry.h"
#include "disk/disk_inventory.h"
#include "system/path_table.h"
#include "system/registry_tree.h"
#include "system/system_environment.h"
#include "tests/boot/boot_machine.h"
#include "tests/support/bcd_store_file.h"
#include "tests/support/machine.h"
#include "tests/support/store_reader.h"
#include "text/format.h"
#include "text/guid_text.h"
#include "text/wide.h"

namespace lwp {
namespace {

std::string FlushedStoreFile(SimMachine& m, const std::u16string& storePath) {
  for (const std::u16string& hive : m.LoadedHives()) m.FlushHive(hive);
  return m.HostPath(storePath).value_or("");
}

const std::u16string kTimeoutElement = ElementPath(kBootManagerObject, element::kTimeout);

// Installs with the record, checks the copy and the record, removes, and compares the store with
// what it was; a second remove must change nothing.
void InstallThenRemove(SimMachine& m, const SystemEnvironment& env, DiskInventory& inventory,
                       const std::u16string& storePath, char16_t storeLetter,
                       char16_t packageLetter) {
  const std::vector<std::string> original = HiveLines(FlushedStoreFile(m, storePath));
  ASSERT_FALSE(original.empty());

  const StepResult installed = InstallWinPeWithRecord(env, inventory, storeLetter, packageLetter);
  ASSERT_TRUE(installed) << ToUtf8(installed.Text());
  std::optional<std::u16string> loader = FindWinPeEntry(inventory);
  ASSERT_TRUE(loader);
  EXPECT_NE(original, HiveLines(FlushedStoreFile(m, storePath)));
  // The copy beside the package is the store before the install, key for key.
  std::u16string copy = StoreCopyPath(packageLetter);
  ASSERT_TRUE(m.HostPath(copy));
  EXPECT_EQ(original, HiveLines(*m.HostPath(copy)));
  // The installation record names the package's partition, so the start-up check can find it.
  BootScanMark newRun;
  StartupBootScan(env, inventory, newRun);
  EXPECT_TRUE(m.RegValue(ObjectPath(*loader) + u"\\Brackwell", u"WDGUID"));
  EXPECT_EQ(packageLetter, CheckInstallRecord(inventory, *loader));

  RemoveOutcome removed = RemoveWinPeFromStore(env, inventory);
  EXPECT_TRUE(removed.complete);
  EXPECT_EQ(2u, removed.deleted.size());
  EXPECT_TRUE(FindOurObjects().empty());
  EXPECT_EQ(original, HiveLines(FlushedStoreFile(m, storePath)));

  RemoveOutcome again = RemoveWinPeFromStore(env, inventory);
  EXPECT_TRUE(again.complete);
  EXPECT_TRUE(again.deleted.empty());
  EXPECT_TRUE(again.notes.empty());
  EXPECT_EQ(original, HiveLines(FlushedStoreFile(m, storePath)));
}

struct StoreCase {
  const char* fixture;
  bool uefi;
};

TEST(Undo, GivesBackEveryRealStoreExactly) {
  for (const StoreCase& c :
       {StoreCase{"bios-system.BCD", false}, StoreCase{"uefi-system.BCD", true},
        StoreCase{"empty-store.BCD", true}, StoreCase{"empty-store.BCD", false}}) {
    SCOPED_TRACE(c.fixture + std::string(c.uefi ? " (UEFI)" : " (BIOS)"));
    BootMachine machine({.uefi = c.uefi, .fixtureStore = c.fixture});
    machine.Start();
    InstallThenRemove(machine.m(), machine.env, machine.inventory(), machine.storePath,
                      machine.bootLetter, u'C');
  }
}

TEST(Undo, GivesBackTheStoreOfEveryMachineShape) {
  for (const char* name : {"uefi-win10", "bios-win7", "uefi-win7", "winpe-two-disks"}) {
    SCOPED_TRACE(name);
    InstalledMachine machine(name);
    SimMachine& m = *machine;
    const SystemEnvironment env = StartEnvironment();
    std::unique_ptr<DiskInventory> run = DiskInventory::Build();
    DiskInventory& inventory = *run;
    BootScanMark scan;
    StartupBootScan(env, inventory, scan);
    const char16_t bootLetter = inventory.BootPartitionLetter(0);
    const char16_t packageLetter = inventory.WindowsPartitionLetter(0);
    ASSERT_NE(0, bootLetter);
    ASSERT_NE(0, packageLetter);
    PutWinPePackage(m, packageLetter);
    const std::u16string storePath = Format(
        env.firmwareIsUefi ? u"%c:\\EFI\\Microsoft\\Boot\\BCD" : u"%c:\\Boot\\BCD", {bootLetter});
    InstallThenRemove(m, env, inventory, storePath, bootLetter, packageLetter);
  }
}

TEST(Undo, GoesBackToTheStoreBeforeTheFirstOfSeveralInstalls) {
  BootMachine machine;
  machine.Start();
  const std::vector<std::string> original = HiveLines(machine.FlushedStore());
  ASSERT_TRUE(InstallWinPeWithRecord(machine.env, machine.inventory(), machine.bootLetter, u'C'));
  ASSERT_TRUE(InstallWinPeWithRecord(machine.env, machine.inventory(), machine.bootLetter,
                                     u'C'));  // the entry is reused
  // Its system root changed, the entry is not reused: a new pair is written, takes the record
  // over, and the broken one goes with the record it held.
  const std::optional<std::u16string> first = FindWinPeEntry(machine.inventory());
  ASSERT_TRUE(first);
  machine.m().PutRegValue(ElementPath(*first, element::kSystemRoot), u"Element", win::REG_SZ_,
                          Utf16Bytes(u"\\Other"));
  ASSERT_TRUE(InstallWinPeWithRecord(machine.env, machine.inventory(), machine.bootLetter, u'C'));
  EXPECT_EQ(1u, FindOurObjects().loaders.size());
  EXPECT_FALSE(machine.m().RegKeyExists(ObjectPath(*first)));

  RemoveOutcome removed = RemoveWinPeFromStore(machine.env, machine.inventory());
  EXPECT_TRUE(removed.complete);
  EXPECT_EQ(2u, removed.deleted.size());
  EXPECT_EQ(original, HiveLines(machine.FlushedStore()));
}

TEST(Undo, WithoutARecordOnlyOurObjectsAndTheirGuidsGo) {
  BootMachine machine;
  machine.Start();
  SimMachine& m = machine.m();
  const std::u16string policy = ElementPath(kUefiFixtureLoader, element::kBootMenuPolicy);
  const std::optional<SimRegValue> policyBefore = m.RegValue(policy, u"Element");
  ASSERT_TRUE(InstallWinPeWithRecord(machine.env, machine.inventory(), machine.bootLetter, u'C'));
  auto loader = FindWinPeEntry(machine.inventory());
  ASSERT_TRUE(loader);
  m.PutRegValue(ObjectPath(*loader) + u"\\Brackwell\\Before\\" + kBootManagerObject + u"\\25000004",
                u"State", win::REG_DWORD_, {7, 0, 0, 0});  // damaged: the timeout's record
  RemoveOutcome removed = RemoveWinPeFromStore(machine.env, machine.inventory());
  EXPECT_TRUE(removed.complete);
  bool told = false;
  for (const std::u16string& note : removed.notes) told |= note.find(u"damaged") != note.npos;
  EXPECT_TRUE(told);
  // What the record could not prove stays as the install left it; the rest is back.
  EXPECT_EQ((std::vector<uint8_t>{3, 0, 0, 0, 0, 0, 0, 0}),
            m.RegValue(kTimeoutElement, u"Element")->data);
  EXPECT_FALSE(m.RegKeyExists(ElementPath(kBootManagerObject, element::kBootSequence)));
  ASSERT_EQ(policyBefore.has_value(), m.RegValue(policy, u"Element").has_value());
  if (policyBefore) {
    EXPECT_EQ(policyBefore->data, m.RegValue(policy, u"Element")->data);
  }

  // No record at all: objects and list entries go, settings stay.
  ASSERT_TRUE(InstallWinPeWithRecord(machine.env, machine.inventory(), machine.bootLetter, u'C'));
  loader = FindWinPeEntry(machine.inventory());
  ASSERT_TRUE(loader);
  m.PutRegValue(kTimeoutElement, u"Element", win::REG_BINARY_, {3, 0, 0, 0, 0, 0, 0, 0});
  ASSERT_TRUE(HklmDeleteKeyTree(ObjectPath(*loader) + u"\\Brackwell"));
  removed = RemoveWinPeFromStore(machine.env, machine.inventory());
  EXPECT_TRUE(removed.complete);
  EXPECT_TRUE(FindOurObjects().empty());
  auto order =
      RegMultiString(m, ElementPath(kBootManagerObject, element::kDisplayOrder), u"Element");
  ASSERT_TRUE(order);
  EXPECT_EQ(order->end(), std::find(order->begin(), order->end(), *loader));
  EXPECT_EQ((std::vector<uint8_t>(8, 0)), m.RegValue(policy, u"Element")->data);
}

TEST(Undo, LeavesAndNamesALoaderItCannotProveIsOurs) {
  BootMachine machine;
  machine.Start();
  ASSERT_TRUE(InstallWinPeWithRecord(machine.env, machine.inventory(), machine.bootLetter, u'C'));
  auto loader = FindWinPeEntry(machine.inventory());
  ASSERT_TRUE(loader);
  SimMachine& m = machine.m();
  m.PutRegString(ElementPath(*loader, element::kDescription), u"Element", u"Someone's WinPE");
  RemoveOutcome removed = RemoveWinPeFromStore(machine.env, machine.inventory());
  EXPECT_TRUE(m.RegKeyExists(ObjectPath(*loader)));
  EXPECT_EQ(1u, removed.deleted.size());  // the options object, described as ours
  bool named = false;
  for (const std::u16string& note : removed.notes)
    named |= note.find(u"left " + *loader) != note.npos;
  EXPECT_TRUE(named);
}

// The EFI boot manager files may go back to Windows 7's own only once the store, as written to its
// file, lists nothing of ours: a list that cannot be written, or a flush that fails, says no.
TEST(Undo, TheListsAreFreeOnlyWhenTheFlushedStoreNamesNothingOfOurs) {
  struct Case {
    const char* name;
    const char* failing;  // a call that fails throughout the removal
    bool free;
  } cases[] = {
      {"every write and the flush succeed", nullptr, true},
      {"no value can be written", "RegSetValueEx", false},
      {"the store cannot be flushed", "RegFlushKey", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BootMachine machine;
    machine.Start();
    ASSERT_TRUE(InstallWinPeWithRecord(machine.env, machine.inventory(), machine.bootLetter, u'C'));
    if (c.failing)
      machine.m().FailCall(c.failing, win::ERROR_ACCESS_DENIED_);
    RemoveOutcome removed = RemoveWinPeFromStore(machine.env, machine.inventory());
    EXPECT_EQ(c.free, removed.listsFree);
    EXPECT_EQ(c.free, removed.complete);
    // What the power would leave: the entry is gone only where the removal said so.
    machine.m().PowerCut();
    EXPECT_EQ(c.free, !FindWinPeEntry(machine.inventory()).has_value());
  }
}

}  // namespace
}  // namespace lwp
