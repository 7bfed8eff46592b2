/*
 * Checks how the boot store is searched, mounted and changed, using the registry of a simulated
 * machine. Each test builds a BootMachine, starts it, calls the functions under test, then reads
 * back the registry values or the recorded calls and processes. Tests that need an unusual store
 * edit its file while it is unmounted, mount it at BCD00000000 and only then start the machine.
 * Lists are compared as raw bytes, so entry order, letter case and terminators all count.
 */
#include "boot/bcd_store.h"

#include <gtest/gtest.h>

#include "disk/disk_inventory.h"
#include "system/path_table.h"
#include "system/registry.h"
#include "tests/boot/boot_machine.h"
#include "tests/support/bcd_store_file.h"
#include "text/guid_text.h"
#include "text/wide.h"

namespace lwp {
namespace {

const std::u16string kOrder = ElementPath(kBootManagerObject, element::kDisplayOrder);
const std::u16string kSequence = ElementPath(kBootManagerObject, element::kBootSequence);

std::u16string Guid16(uint32_t n) {
  return GuidText(TestGuid(n));
}

// Lists the objects in the order FindBcdObject offers them. The GUID is recorded before stop is
// asked, so the object that ends the walk is included, and a stop that always says false shows the
// whole walk. Where answer is given it receives the search result, which is empty when no object
// passed.
std::vector<std::u16string> Visited(bool (*stop)(const std::u16string&),
                                    std::optional<std::u16string>* answer = nullptr) {
  std::vector<std::u16string> seen;
  auto found = FindBcdObject([&](const std::u16string& guid) {
    seen.push_back(guid);
    return stop(guid);
  });
  if (answer)
    *answer = found;
  return seen;
}

TEST(FindBcdObject, WalksTheDisplayOrderFirstThenEveryObject) {
  BootMachine machine({.uefi = false});
  machine.Start(false);
  std::optional<std::u16string> answer;
  auto seen = Visited([](const std::u16string&) { return false; }, &answer);
  EXPECT_FALSE(answer);
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(kBiosFixtureLoader, seen[0]);  // the one display order entry
  // Then the enumeration, which lists the loader again among all object keys.
  EXPECT_EQ(1u + machine.m().RegSubKeys(u"BCD00000000\\Objects").size(), seen.size());

  // A display order entry that passes wins over any object found by enumeration.
  seen = Visited([](const std::u16string& g) { return g.find(u"1b67bff") == 1; }, &answer);
  // The match is expected at position 1 because position 0 holds the opening brace. One visit is
  // enough here, so the second listing of the loader is not reached.
  EXPECT_EQ(std::optional<std::u16string>(kBiosFixtureLoader), answer);
  EXPECT_EQ(1u, seen.size());
}

TEST(FindBcdObject, AnEmptyOrMissingDisplayOrderGoesStraightToTheObjects) {
  for (bool empty : {true, false}) {
    SCOPED_TRACE(empty ? "empty display order" : "no display order");
    // Both variants must change the store file before MountHive loads it. An empty list and an
    // absent element have to give the same walk: the object keys alone, in registry order.
    BootMachine machine({.uefi = false, .storeMounted = false});
    if (empty)
      SetStoreElement(machine.StoreHostFile(), kBootManagerObject, u"24000001", win::REG_MULTI_SZ_,
                      {});
    else
      DeleteStoreElement(machine.StoreHostFile(), kBootManagerObject, u"24000001");
    ASSERT_EQ(0u, machine.m().MountHive(u"BCD00000000", machine.storePath));
    machine.Start(false);
    auto seen = Visited([](const std::u16string&) { return false; });
    EXPECT_EQ(machine.m().RegSubKeys(u"BCD00000000\\Objects"), seen);
  }
}

TEST(DisplayOrder, EnsureLeavesAListedEntryAloneWhateverItsCase) {
  BootMachine machine({.uefi = false});
  machine.Start(false);
  auto before = machine.m().RegValue(kOrder, u"Element");
  std::u16string upper = kBiosFixtureLoader;
  // Only a to f move, by 32, so digits, braces and hyphens stay and the text still names the same
  // GUID.
  for (char16_t& c : upper) c = c >= u'a' && c <= u'f' ? c - 32 : c;
  EXPECT_TRUE(EnsureInDisplayOrder(upper));
  // Equal bytes show that the entry was neither added a second time nor rewritten in the caller's
  // letter case.
  EXPECT_EQ(before->data, machine.m().RegValue(kOrder, u"Element")->data);
}

TEST(DisplayOrder, EnsureAppendsAtTheEndWithinItsBuffer) {
  BootMachine machine({.uefi = false});
  machine.Start(false);
  ASSERT_TRUE(EnsureInDisplayOrder(Guid16(1)));
  auto value = machine.m().RegValue(kOrder, u"Element");
  EXPECT_EQ(win::REG_MULTI_SZ_, value->type);
  EXPECT_EQ(MultiStringBytes({kBiosFixtureLoader, Guid16(1)}), value->data);

  // Twelve entries and the new one fit in 1040 bytes; thirteen do not, and stay as they were.
  std::vector<std::u16string> twelve;
  // A GUID in braces is 38 characters, or 78 bytes with its null, and the list ends with 2 more
  // bytes. Thirteen entries take 13 * 78 + 2 = 1016 bytes; a fourteenth would make it 1094.
  for (uint32_t i = 0; i < 12; ++i) twelve.push_back(Guid16(10 + i));
  machine.m().PutRegValue(kOrder, u"Element", win::REG_MULTI_SZ_, MultiStringBytes(twelve));
  EXPECT_TRUE(EnsureInDisplayOrder(Guid16(2)));
  twelve.push_back(Guid16(2));
  EXPECT_EQ(MultiStringBytes(twelve), machine.m().RegValue(kOrder, u"Element")->data);
  EXPECT_FALSE(EnsureInDisplayOrder(Guid16(3)));
  EXPECT_EQ(MultiStringBytes(twelve), machine.m().RegValue(kOrder, u"Element")->data);

  // A list stored without its terminator keeps its last string whole.
  machine.m().PutRegValue(kOrder, u"Element", win::REG_MULTI_SZ_, Utf16Bytes(Guid16(4)));
  // The stored value ends on the closing brace, with no null at all. Cutting a supposed terminator
  // would damage the first GUID, and appending without adding a null would join the two strings.
  EXPECT_TRUE(EnsureInDisplayOrder(Guid16(5)));
  EXPECT_EQ(MultiStringBytes({Guid16(4), Guid16(5)}),
            machine.m().RegValue(kOrder, u"Element")->data);
}

TEST(DisplayOrder, EnsureWithoutADisplayOrderCreatesNone) {
  BootMachine machine({.uefi = false, .storeMounted = false});
  DeleteStoreElement(machine.StoreHostFile(), kBootManagerObject, u"24000001");
  ASSERT_EQ(0u, machine.m().MountHive(u"BCD00000000", machine.storePath));
  machine.Start(false);
  // The caller learns that the entry is on no list, and the failed call must not leave a new key
  // behind.
  EXPECT_FALSE(EnsureInDisplayOrder(Guid16(1)));
  EXPECT_FALSE(machine.m().RegKeyExists(kOrder));
}

TEST(BootSequence, HoldsExactlyTheOneEntry) {
  BootMachine machine({.uefi = false});
  machine.Start(false);
  // Two other entries are queued first, so an append would leave three strings and fail the byte
  // comparison.
  machine.m().PutRegValue(kSequence, u"Element", win::REG_MULTI_SZ_,
                          MultiStringBytes({Guid16(7), Guid16(8)}));
  ASSERT_TRUE(SetBootSequence(machine.env, Guid16(1)));
  auto value = machine.m().RegValue(kSequence, u"Element");
  EXPECT_EQ(win::REG_MULTI_SZ_, value->type);
  EXPECT_EQ(MultiStringBytes({Guid16(1)}), value->data);
  // 38 characters, the string's null and the list's null are 40 UTF-16 units, so 80 bytes.
  EXPECT_EQ(80u, value->data.size());
  // The direct registry write was enough, so the boot editor was not started.
  EXPECT_TRUE(machine.m().Processes().empty());
  EXPECT_FALSE(SetBootSequence(machine.env, u""));
}

TEST(BootSequence, FallsBackToTheBootEditorWhenTheStoreRefusesTheWrite) {
  for (bool editorPresent : {true, false}) {
    SCOPED_TRACE(editorPresent ? "editor present" : "editor missing");
    BootMachine machine({.uefi = false, .bootEditor = editorPresent});
    machine.Start();
    // With the registry write refused, only the boot editor can still set the sequence. Where that
    // is missing too, the call has to report failure.
    machine.m().FailCall("RegSetValueEx", win::ERROR_ACCESS_DENIED_);
    EXPECT_EQ(editorPresent, static_cast<bool>(SetBootSequence(machine.env, kBiosFixtureLoader)));
    auto runs = machine.m().Processes();
    if (editorPresent) {
      ASSERT_EQ(1u, runs.size());
      EXPECT_EQ(u"bcdedit /bootsequence {1b67bffd-e290-11eb-8ffa-f459a0d9b879}",
                runs[0].commandLine);
      EXPECT_EQ(win::SW_HIDE_, runs[0].showWindow);
      EXPECT_EQ(MultiStringBytes({kBiosFixtureLoader}),
                machine.m().RegValue(kSequence, u"Element")->data);
    }
    // Text that is no GUID never reaches a command line.
    EXPECT_FALSE(SetBootSequence(machine.env, u"{x} /delete"));
    EXPECT_EQ(editorPresent ? 1u : 0u, machine.m().Processes().size());
  }
}

TEST(BootSequence, NeedsAMountedStore) {
  BootMachine machine({.uefi = false, .storeMounted = false});
  machine.Start(false);
  EXPECT_FALSE(IsStoreMounted());
  // The fallback serves a store that refuses a write, not one that is absent, so no editor runs
  // here.
  EXPECT_FALSE(SetBootSequence(machine.env, Guid16(1)));
  EXPECT_TRUE(machine.m().Processes().empty());
}

TEST(NewObjectGuid, NeverNamesAnExistingObjectAndGivesUpInTheEnd) {
  BootMachine machine({.uefi = false});
  machine.Start(false);
  // Store keys are lower case; the generator's text is upper case.
  machine.m().QueueGuid(*ParseGuidText(kBiosFixtureLoader));
  machine.m().QueueGuid(*ParseGuidText(kBootManagerObject));
  machine.m().QueueGuid(TestGuid(1));
  // The first two queued GUIDs name objects already in the store and are passed over; the third is
  // free and is returned.
  EXPECT_EQ(TestGuid(1), NewObjectGuid());

  // A thousand taken GUIDs in a row use up the tries. The zero GUID then means failure, so a
  // caller must test IsZero before creating an object under the result.
  for (int i = 0; i < 1000; ++i) machine.m().QueueGuid(*ParseGuidText(kBootManagerObject));
  EXPECT_TRUE(NewObjectGuid().IsZero());
}

TEST(Mounting, TheSystemStoreIsMountedFromTheSystemDisksBootPartition) {
  for (bool uefi : {true, false}) {
    SCOPED_TRACE(uefi ? "UEFI" : "BIOS");
    BootMachine machine({.uefi = uefi, .storeMounted = false});
    machine.Start(false);
    EXPECT_FALSE(IsStoreMounted());
    ASSERT_TRUE(MountSystemStore(machine.env, machine.inventory()));
    EXPECT_TRUE(IsStoreMounted());
    // The recorded RegLoadKey call shows which file was mounted: argument 1 is its path, and the
    // firmware type decides the folder on the boot partition.
    std::vector<SimCall> loads = machine.m().CallsNamed("RegLoadKey");
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads[0].args.at(1), uefi ? "Z:\\EFI\\Microsoft\\Boot\\BCD" : "Z:\\Boot\\BCD");
    // Mounted already: nothing is loaded again.
    EXPECT_TRUE(MountSystemStore(machine.env, machine.inventory()));
    EXPECT_EQ(1u, machine.m().CountCalls("RegLoadKey"));
  }
}

}  // namespace
}  // namespace lwp
