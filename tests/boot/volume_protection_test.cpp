// BitLocker on the drive holding the image: the install suspends it as its last change before
// the boot sequence and records it; the start-up scan and a removal turn a suspension of ours
// back on only once our entry is no longer the next start; a Windows 7 UEFI drive that is
// protected never gets its measured boot manager replaced.
#include "boot/volume_protection.h"

#include <gtest/gtest.h>

#include "boot/bcd_store.h"
#include "boot/efi_refresh.h"
#include "boot/install.h"
#include "boot/install_record.h"
#include "boot/recorded_install.h"
#include "boot/remove.h"
#include "boot/winpe_entry.h"
#include "platform/sim/next_start/next_start.h"
#include "platform/storage.h"
#include "tests/boot/boot_machine.h"
#include "text/wide.h"

namespace lwp {
namespace {

using Protection = SimBitLocker::Protection;

size_t VolumeOfLetter(const SimMachine& m, char16_t letter) {
  const std::vector<SimVolume> volumes = m.Volumes();
  for (size_t v = 0; v < volumes.size(); ++v)
    if (volumes[v].letter == letter)
      return v;
  ADD_FAILURE() << "no volume " << char(letter);
  return 0;
}

// C: encrypted and protected by the TPM and a recovery password.
void ProtectC(BootMachine& machine, Protection protection = Protection::On) {
  machine.m().SetBitLocker(VolumeOfLetter(machine.m(), u'C'), SimBitLocker{protection, {1, 3}, 0});
}

std::optional<SimBitLocker> BitLockerOfC(BootMachine& machine) {
  return machine.m().Volumes()[VolumeOfLetter(machine.m(), u'C')].bitLocker;
}

// Position of the first call with that name whose first argument ends with `tail`.
size_t CallIndex(const SimMachine& m, const std::string& name, const std::string& tail = "") {
  const std::vector<SimCall> calls = m.Calls();
  for (size_t i = 0; i < calls.size(); ++i)
    if (calls[i].name == name &&
        (tail.empty() || (!calls[i].args.empty() && calls[i].args[0].ends_with(tail))))
      return i;
  return calls.size();
}

void UseTheOneTimeBoot(BootMachine& machine) {
  machine.m().PutRegValue(ElementPath(kBootManagerObject, element::kBootSequence), u"Element",
                          win::REG_MULTI_SZ_, {0, 0});
}

TEST(VolumeProtection, TheSuspensionIsTheLastChangeBeforeTheSequenceAndIsRecorded) {
  BootMachine machine;
  ProtectC(machine);
  machine.Start();
  machine.m().ClearCalls();
  ASSERT_TRUE(
      InstallWinPeWithRecord(machine.env, machine.inventory(), machine.bootLetter, u'C', true));
  EXPECT_EQ((SimBitLocker{Protection::Suspended, {1, 3}, 1}), BitLockerOfC(machine));
  const std::optional<std::u16string> entry = FindWinPeEntry(machine.inventory());
  ASSERT_TRUE(entry);
  EXPECT_EQ(u'C', ReadRecordedSuspension(*entry));
  // Suspended, read back, then the one-time boot: a stop between them leaves a suspension that
  // the next Windows start uses up, never a WinPE start that meets the recovery key.
  const size_t suspended = CallIndex(machine.m(), "SuspendVolumeProtection");
  const size_t sequence = CallIndex(
      machine.m(), "RegSetValueEx",
      ToUtf8(u"\\Objects\\" + std::u16string(kBootManagerObject) + u"\\Elements\\24000002"));
  const size_t readBack = CallIndex(machine.m(), "QueryVolumeProtection");
  EXPECT_LT(suspended, readBack);
  EXPECT_LT(readBack, sequence);
}

// The model of the next start: WinPE from a protected volume meets the recovery key; a
// suspension (for a count of starts or until resumed) lets the boot manager read the image.
TEST(VolumeProtection, TheModelAsksForTheRecoveryKeyUnlessProtectionIsSuspended) {
  BootMachine machine;
  machine.Start();
  ASSERT_TRUE(InstallWinPeWithRecord(machine.env, machine.inventory(), machine.bootLetter, u'C'));
  machine.m().FlushHive(kBcdStoreRoot);
  // The boot machine's boot manager file is text; the model starts only a PE image.
  machine.m().PutFile(machine.storePath.substr(0, machine.storePath.size() - 3) + u"bootmgfw.efi",
                      "MZ");
  const size_t c = VolumeOfLetter(machine.m(), u'C');
  struct Case {
    Protection protection;
    uint32_t count;
    bool starts;
  } cases[] = {{Protection::On, 0, false},
               {Protection::Suspended, 1, true},
               {Protection::Suspended, 0, true},
               {Protection::Off, 0, true}};
  for (const Case& k : cases) {
    machine.m().SetBitLocker(c, SimBitLocker{k.protection, {1}, k.count});
    const nextstart::Start next = nextstart::PredictStarts(machine.m(), nullptr).next;
    EXPECT_EQ(k.starts, next.kind == nextstart::Start::Kind::WinPe) << next.Text();
    EXPECT_EQ(!k.starts, next.Text().find("BitLocker recovery: C:") != std::string::npos)
        << next.Text();
  }
}

TEST(VolumeProtection, TheStartupScanResumesOnlyOnceTheOneTimeBootIsGone) {
  BootMachine machine;
  ProtectC(machine);
  machine.Start();
  ASSERT_TRUE(
      InstallWinPeWithRecord(machine.env, machine.inventory(), machine.bootLetter, u'C', true));
  const std::u16string entry = *FindWinPeEntry(machine.inventory());

  // A new run before the restart: the next start is still WinPE, so the suspension stays.
  BootScanMark again;
  StartupBootScan(machine.env, machine.inventory(), again);
  EXPECT_EQ(Protection::Suspended, BitLockerOfC(machine)->protection);

  // The one-time boot was taken away (by hand, or a start that did not count): the suspension
  // no one needs any more ends, and so does its record.
  UseTheOneTimeBoot(machine);
  BootScanMark later;
  StartupBootScan(machine.env, machine.inventory(), later);
  EXPECT_EQ(Protection::On, BitLockerOfC(machine)->protection);
  EXPECT_FALSE(ReadRecordedSuspension(entry));
}

TEST(VolumeProtection, RemoveResumesASuspensionOfOursAndFinishesOnASecondRun) {
  BootMachine machine;
  ProtectC(machine);
  machine.Start();
  ASSERT_TRUE(
      InstallWinPeWithRecord(machine.env, machine.inventory(), machine.bootLetter, u'C', true));
  // Refused once: the objects and the record stay, so a second removal knows what to resume.
  machine.m().FailCall("ResumeVolumeProtection", 5);
  RemoveOutcome first = RemoveWinPeFromStore(machine.env, machine.inventory());
  EXPECT_FALSE(first.complete);
  EXPECT_TRUE(first.deleted.empty());
  EXPECT_EQ(Protection::Suspended, BitLockerOfC(machine)->protection);

  machine.m().FailCall("ResumeVolumeProtection", 0);
  machine.m().ClearCalls();
  RemoveOutcome second = RemoveWinPeFromStore(machine.env, machine.inventory());
  EXPECT_TRUE(second.complete);
  EXPECT_EQ(Protection::On, BitLockerOfC(machine)->protection);
  // The store reached its file before protection came back.
  EXPECT_LT(CallIndex(machine.m(), "RegFlushKey"),
            CallIndex(machine.m(), "ResumeVolumeProtection"));
}

// A suspension that did not take (refused, or not reading back) fails the install, and nothing
// stays changed: the store as it was, protection on.
TEST(VolumeProtection, ASuspensionThatDoesNotReadBackChangesNothing) {
  for (const char* call : {"SuspendVolumeProtection", "QueryVolumeProtection"}) {
    SCOPED_TRACE(call);
    BootMachine machine;
    ProtectC(machine);
    machine.Start();
    const std::string before = machine.FlushedStore();
    // On Windows 10 the install asks nothing before it suspends: the first query is the read
    // back.
    machine.m().FailNthCall(call, 1, 5);
    const StepResult installed =
        InstallWinPeWithRecord(machine.env, machine.inventory(), machine.bootLetter, u'C', true);
    EXPECT_EQ(Step::BitLockerSuspend, installed.step());
    EXPECT_EQ(Protection::On, BitLockerOfC(machine)->protection);
    EXPECT_EQ(before, machine.FlushedStore());
  }
}

// Where WMI cannot answer, the partition's mark decides, and each answer is told in the log.
TEST(VolumeProtection, WithoutTheNamespaceTheMarkDecides) {
  struct Case {
    bool marked;
    VolumeProtectionFacts::State state;
  };
  for (const Case& c : {Case{false, VolumeProtectionFacts::State::Off},
                        Case{true, VolumeProtectionFacts::State::Unknown}}) {
    BootMachine machine;
    machine.m().SetBitLockerNamespace(false);
    machine.Start();
    PartitionRecord* slot =
        const_cast<PartitionRecord*>(machine.inventory().FindPartitionByLetter(u'C'));
    ASSERT_TRUE(slot);
    slot->bitLockerMarked = c.marked;
    const VolumeProtectionFacts facts = ReadVolumeProtection(machine.inventory(), u'C');
    EXPECT_EQ(c.state, facts.state);
    EXPECT_EQ(win::WBEM_E_INVALID_NAMESPACE_, facts.wmiError);
    EXPECT_NE(std::u16string::npos, ProtectionLine(u'C', facts).find(u"no BitLocker namespace"));
  }
}

// Windows 7 with UEFI: the refresh would replace the boot manager BitLocker measured, and every
// later Windows start would ask for the recovery key. A protected drive refuses it before
// anything changes.
TEST(VolumeProtection, TheEfiRefreshIsRefusedOnAProtectedWindows7Drive) {
  BootMachineShape shape;
  shape.major = 6, shape.minor = 1, shape.build = 7601;
  BootMachine machine(shape);
  ProtectC(machine);
  machine.Start();
  ASSERT_TRUE(ShouldRefreshEfiBootManager(machine.env, machine.bootLetter));
  const std::string before = machine.FlushedStore();
  machine.m().ClearCalls();
  const StepResult installed =
      InstallWinPeWithRecord(machine.env, machine.inventory(), machine.bootLetter, u'C');
  EXPECT_EQ(Step::BitLockerOn, installed.step());
  EXPECT_EQ(before, machine.FlushedStore());
  EXPECT_EQ(0u, machine.m().CountCalls("MoveFileEx"));
  EXPECT_EQ(0u, machine.m().CountCalls("SuspendVolumeProtection"));
  // And no suspension is ever tried there: Windows 7 cannot count restarts.
  EXPECT_EQ(Step::BitLockerOn,
            InstallWinPeWithRecord(machine.env, machine.inventory(), machine.bootLetter, u'C', true)
                .step());
}

}  // namespace
}  // namespace lwp
