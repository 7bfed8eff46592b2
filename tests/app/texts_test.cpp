// The texts of the main window's items, and the runner's scripted-user file.
#include <gtest/gtest.h>

#include <cstring>

#include "app/combo_texts.h"
#include "app/sim/scenario.h"
#include "disk/volume_probe.h"
#include "kit/win_messages.h"

namespace lwp {
namespace {

// Builds a record in which only style, type, label and length vary. Number 1, letter S and FAT32
// stay fixed, so a difference between two expected texts comes from those four alone.
PartitionRecord Partition(uint32_t style, const Guid& type, const char16_t* label,
                          uint64_t length) {
  PartitionRecord p;
  p.partitionNumber = 1;
  p.letter = u'S';
  p.partitionStyle = style;
  type.ToBytes(p.partitionType.data());
  // The + 1 copies the terminating zero too, and the * 2 turns UTF-16 units into bytes. An empty
  // label therefore still writes its terminator. The label has to fit in volumeLabel, as nothing
  // here checks its length.
  std::memcpy(p.volumeLabel, label, (std::char_traits<char16_t>::length(label) + 1) * 2);
  std::memcpy(p.fileSystem, u"FAT32", 12);
  p.partitionLength = length;
  return p;
}

constexpr Guid kBasicData = {
    0xEBD0A0A2, 0xB9E5, 0x4433, {0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7}};
constexpr Guid kRecovery = {
    0xDE94BBA4, 0x06D1, 0x4D40, {0xA1, 0x6A, 0xBF, 0xD5, 0x01, 0x79, 0xD6, 0xAC}};

// Style 1 is GPT and 0 is MBR. An empty label on GPT is replaced by a word for the ESP and basic
// data types, while the recovery type gets none. The first MBR row carries the ESP type on
// purpose, to show that the style decides before the type does.
TEST(PartitionItemText, LabelFallsBackByTypeOnGptOnly) {
  struct Case {
    uint32_t style;
    Guid type;
    const char16_t* label;
    const char16_t* expected;
  } cases[] = {
      {1, kEfiSystemPartitionType, u"", u"1:ESP(S:\\)(100.00MB)FAT32"},
      {1, kBasicData, u"", u"1:本地磁盘(S:\\)(100.00MB)FAT32"},
      {1, kRecovery, u"", u"1:(S:\\)(100.00MB)FAT32"},
      {1, kEfiSystemPartitionType, u"SYSTEM", u"1:SYSTEM(S:\\)(100.00MB)FAT32"},
      {0, kEfiSystemPartitionType, u"", u"1:(S:\\)(100.00MB)FAT32"},  // MBR: no fallback
      {0, Guid{}, u"System Reserved", u"1:System Reserved(S:\\)(100.00MB)FAT32"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PartitionItemText(Partition(c.style, c.type, c.label, 104857600)), c.expected);
  }
}

// Each unit is 1024 of the one before: 1023 is still bytes, 1024 is the first KB, and 500107862016
// / 1073741824 gives 465.76. Zero must come out as bytes too.
TEST(PartitionSizeText, TwoDecimalsAndTheUnitOfTheWholeSteps) {
  EXPECT_EQ(PartitionSizeText(1023), u"1023.00B");
  EXPECT_EQ(PartitionSizeText(1024), u"1.00KB");
  EXPECT_EQ(PartitionSizeText(104857600), u"100.00MB");
  EXPECT_EQ(PartitionSizeText(500107862016ull), u"465.76GB");
  EXPECT_EQ(PartitionSizeText(0), u"0.00B");
}

TEST(DiskItemText, NumberModelWholeGibFirmwareAndStyle) {
  DiskRecord disk;
  disk.diskNumber = 0;
  std::memcpy(disk.model, u"SSD512", 14);
  // One byte short of 477 GiB, so rounding to the nearest would print 477 and fail the test.
  disk.diskSize = 476ull * 1073741824ull + 1073741823ull;  // the remainder is dropped
  disk.partitionStyle = 1;
  EXPECT_EQ(DiskItemText(disk, true), u"HD0:SSD512 (476GB) UEFI+GPT");
  disk.diskNumber = 2;
  disk.partitionStyle = 0;
  EXPECT_EQ(DiskItemText(disk, false), u"HD2:SSD512 (476GB) BIOS+MBR");
  // Style 2 reads as RAW. The firmware word comes from the bool argument, not from the style.
  disk.partitionStyle = 2;
  EXPECT_EQ(DiskItemText(disk, false), u"HD2:SSD512 (476GB) BIOS+RAW");
}

TEST(OsLabelText, ProductNameAndVersion) {
  EXPECT_EQ(OsLabelText(u"Windows 10 Pro", 10, 0, 19045), u"Windows 10 Pro 10.0 19045");
  EXPECT_EQ(UnknownPartitionItemText(u'c'), u"(c:\\)");
}

// Windows are kept in file order and repeated classes are not merged: the two TipDialog lines
// become entries 1 and 2, the first of them without steps.
TEST(ScenarioFile, ReadsSettingsAndOneScriptPerLine) {
  std::string error;
  auto scenario = runner::ParseScenario(
      "# comment\n"
      "another-copy: minimized\n"
      "startup-wait: 0.5\n"
      "after-closed: TIPDOWN, C:\\WINPE\\BOOT.SDI = a = b\n"
      "localWinPE: click btnConfirm, key esc, double-click-caption, close  # trailing\n"
      "TipDialog:\n"
      "TipDialog: wait 29, select localDiskCombo 0, snapshot q.png, key 0x41\n"
      "TIPDOWN: until labTip (50%), snapshot half.png\n",
      &error);
  ASSERT_TRUE(scenario) << error;
  EXPECT_EQ(scenario->otherCopy, runner::Scenario::OtherCopy::MinimizedWindow);
  EXPECT_EQ(scenario->startupWait, 0.5);
  ASSERT_EQ(scenario->swaps.size(), 1u);
  EXPECT_EQ(scenario->swaps[0].windowClass, u"TIPDOWN");
  EXPECT_EQ(scenario->swaps[0].path, u"C:\\WINPE\\BOOT.SDI");
  // Only the first " = " separates path from bytes; a later one belongs to the bytes.
  EXPECT_EQ(scenario->swaps[0].bytes, "a = b");
  ASSERT_EQ(scenario->windows.size(), 4u);
  const runner::Step& until = scenario->windows[3].steps.at(0);
  EXPECT_EQ(until.kind, runner::Step::Kind::Until);
  EXPECT_EQ(until.control, u"labTip");
  EXPECT_EQ(until.text, u"(50%)");
  EXPECT_EQ(scenario->windows[0].windowClass, u"localWinPE");
  // The size is asserted before indexing. Four steps also show that the trailing # comment was
  // dropped.
  ASSERT_EQ(scenario->windows[0].steps.size(), 4u);
  EXPECT_EQ(scenario->windows[0].steps[1].key, win::VK_ESCAPE_);
  EXPECT_TRUE(scenario->windows[1].steps.empty());  // a window left alone
  const auto& steps = scenario->windows[2].steps;
  ASSERT_EQ(steps.size(), 4u);
  EXPECT_EQ(steps[0].seconds, 29);
  EXPECT_EQ(steps[1].control, u"localDiskCombo");
  EXPECT_EQ(steps[3].key, 0x41u);
}

TEST(ScenarioFile, NamesTheLineOfAMistake) {
  const std::pair<const char*, const char*> cases[] = {
      {"localWinPE: clik btnConfirm\n", "line 1: unknown step \"clik\""},
      {"\nTipDialog: click\n", "line 2: \"click\" takes 1 argument(s)"},
      {"TipDialog: key f5\n", "line 1: unknown key"},
      {"TipDialog: wait soon\n", "line 1: a wait is a number of seconds"},
      {"TIPDOWN: until labTip\n", "line 1: \"until\" takes 2 argument(s)"},
      {"another-copy: twice\n", "line 1: another-copy is one of"},
      {"after-closed: TIPDOWN C:\\x = y\n", "line 1: after-closed reads"},
      {"after-closed: , C:\\x = y\n", "line 1: after-closed needs"},
      {"click btnConfirm\n", "line 1: expected"},
  };
  for (const auto& [text, expected] : cases) {
    std::string error;
    EXPECT_FALSE(runner::ParseScenario(text, &error)) << text;
    // rfind from position 0 matches only at the start, so each expected text is a prefix and the
    // message may go on after it.
    EXPECT_EQ(error.rfind(expected, 0), 0u) << error;
  }
}

}  // namespace
}  // namespace lwp
