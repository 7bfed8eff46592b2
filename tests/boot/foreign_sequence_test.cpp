// Another program's one-time boot on real stores: named by its description, else its GUID;
// our own entry, and a sequence that is empty or absent, name nothing.
#include "boot/foreign_sequence.h"

#include <gtest/gtest.h>

#include "boot/bcd_store.h"
#include "boot/recorded_install.h"
#include "tests/boot/boot_machine.h"

namespace lwp {
namespace {

constexpr char16_t kMemoryTest[] = u"{b2721d73-1db4-4c62-bf78-c548a880142d}";

void SetSequence(BootMachine& machine, const std::vector<std::u16string>& listed) {
  ASSERT_TRUE(machine.m().PutRegMultiString(ElementPath(kBootManagerObject, element::kBootSequence),
                                            u"Element", listed));
}

TEST(FindForeignBootSequence, NamesEachEntryNotOursByDescriptionElseGuid) {
  BootMachine machine({.uefi = false});
  machine.Start();
  const std::u16string missing = u"{11111111-2222-3333-4444-555555555555}";
  SetSequence(machine, {kMemoryTest, missing});
  std::vector<ForeignBootEntry> found = FindForeignBootSequence(machine.env, machine.bootLetter);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].guid, kMemoryTest);
  EXPECT_EQ(found[0].Name(), u"Windows Memory Diagnostic");
  EXPECT_EQ(found[1].Name(), missing);
  EXPECT_EQ(ForeignBootNames(found), u"Windows Memory Diagnostic、" + missing);
}

TEST(FindForeignBootSequence, OurEntryAndAnEmptySequenceNameNothing) {
  BootMachine machine;
  machine.Start();
  EXPECT_TRUE(FindForeignBootSequence(machine.env, machine.bootLetter).empty());  // absent
  SetSequence(machine, {});
  EXPECT_TRUE(FindForeignBootSequence(machine.env, machine.bootLetter).empty());
  // After an install the sequence names our entry alone.
  ASSERT_TRUE(InstallWinPeWithRecord(machine.env, machine.inventory(), machine.bootLetter, u'C'));
  EXPECT_TRUE(FindForeignBootSequence(machine.env, machine.bootLetter).empty());
}

}  // namespace
}  // namespace lwp
