/*
 * Checks the way of making the WinPE entry that goes through bcdedit instead of direct registry
 * writes. The tests follow that path: the command lines are built, RunBootEditor starts them one
 * by one, and the store is read back to see what they left. The simulated machine records every
 * process and normally answers with RunSimBootEditor, whose own behaviour is tested here too,
 * since the other results rest on it. Some tests register a different program as the editor, to
 * see how refusals and false successes are handled.
 */
#include "boot/boot_editor.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "boot/bcd_store.h"
#include "boot/boot_editor_path.h"
#include "boot/winpe_entry.h"
#include "disk/disk_inventory.h"
#include "platform/files.h"
#include "platform/sim/boot_editor.h"
#include "platform/system_services.h"
#include "system/path_table.h"
#include "tests/boot/boot_machine.h"
#include "tests/support/bcd_store_file.h"
#include "tests/support/machine.h"
#include "tests/support/store_reader.h"
#include "text/guid_text.h"
#include "text/wide.h"

namespace lwp {
namespace {

// This GUID has digits only, while the next has upper-case letters, so the expected commands also
// show that the text is passed on in the case it was given.
const std::u16string kS1 = u"{11111111-2222-3333-4444-555555555555}";
const std::u16string kS2 = u"{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}";

// The order matters. An object must be created before it is set, and the loader's device and
// osdevice name the options object, so that one is completed first. The loader joins the display
// order only after its own settings are made. No command sets the default entry or the boot
// sequence.
TEST(BootEditorCommands, MakeTheEntryAndNeverTouchTheDefault) {
  const std::vector<std::u16string> expected = {
      u"bcdedit.exe /create {11111111-2222-3333-4444-555555555555} /device /d \"Brackwell-WinPE\"",
      u"bcdedit.exe /set {11111111-2222-3333-4444-555555555555} Description \"Brackwell-WinPE\"",
      u"bcdedit.exe /set {11111111-2222-3333-4444-555555555555} ramdisksdidevice partition=C:",
      u"bcdedit.exe /set {11111111-2222-3333-4444-555555555555} ramdisksdipath \\WINPE\\BOOT.SDI",
      u"bcdedit.exe /create {AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE} /application OSLOADER",
      u"bcdedit.exe /set {AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE} device "
      u"ramdisk=[C:]\\WINPE\\WINPE.WIM,{11111111-2222-3333-4444-555555555555}",
      u"bcdedit.exe /set {AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE} osdevice "
      u"ramdisk=[C:]\\WINPE\\WINPE.WIM,{11111111-2222-3333-4444-555555555555}",
      u"bcdedit.exe /set {AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE} systemroot \\Windows",
      u"bcdedit.exe /set {AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE} Description \"Brackwell-WinPE\"",
      u"bcdedit.exe /set {AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE} detecthal yes",
      u"bcdedit.exe /set {AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE} winpe yes",
      u"bcdedit.exe /displayorder {AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE} /addlast",
      u"bcdedit.exe /set {bootmgr} displaybootmenu yes",
      u"bcdedit.exe /timeout 3",
  };
  EXPECT_EQ(expected, BootEditorCommands(kS1, kS2, u'C'));
}

TEST(RunBootEditor, StartsTheSlotsEditorHiddenAndFailsOnItsExitCode) {
  BootMachine machine;
  machine.Start();
  // The editor did start here, so the result carries its exit code, 1, and not a Windows error.
  EXPECT_EQ(StepResult::ExitCodeError(Step::BootEditorCommand, 1),
            RunBootEditor(machine.env, u"bcdedit /no-such-command"));
  auto runs = machine.m().Processes();
  ASSERT_EQ(1u, runs.size());
  EXPECT_EQ(u"C:\\Windows\\Sysnative\\bcdedit.exe", runs[0].applicationName);  // under WOW64
  EXPECT_EQ(u"bcdedit /no-such-command", runs[0].commandLine);
  EXPECT_EQ(win::SW_HIDE_, runs[0].showWindow);
  EXPECT_TRUE(RunBootEditor(machine.env, u"bcdedit /timeout 3"));

  // An exit code that cannot be read is no success.
  machine.m().FailCall("GetExitCodeProcess", win::ERROR_ACCESS_DENIED_);
  // The failed API call is reported with its Windows error, which keeps it apart from an exit code
  // the editor really returned.
  EXPECT_EQ(StepResult::WindowsError(Step::BootEditorCommand, win::ERROR_ACCESS_DENIED_),
            RunBootEditor(machine.env, u"bcdedit /timeout 3"));
}

TEST(RunBootEditor, AMissingEditorFailsWithoutRunning) {
  BootMachine machine({.bootEditor = false});
  machine.Start();
  EXPECT_FALSE(RunBootEditor(machine.env, u"bcdedit /timeout 3"));
  EXPECT_TRUE(machine.m().Processes().empty());
}

TEST(WriteWinPeEntryWithBootEditor, MakesARecognisedEntryAndLeavesTheDefaultAndTheNextBoot) {
  for (bool uefi : {true, false}) {
    SCOPED_TRACE(uefi ? "UEFI" : "BIOS");
    BootMachine machine({.uefi = uefi});
    machine.Start();
    // This copy is taken before any command runs, so the boot manager's elements can be compared
    // one by one afterwards.
    const auto managerBefore = ReadStoreFile(machine.FlushedStore());
    ASSERT_TRUE(managerBefore);
    machine.m().QueueGuid(*ParseGuidText(kBootManagerObject));  // taken: never used
    // The queue order fixes the roles: the first free GUID becomes the options object, the second
    // the loader.
    machine.m().QueueGuid(TestGuid(401));
    machine.m().QueueGuid(TestGuid(402));
    std::u16string loader;
    ASSERT_TRUE(WriteWinPeEntryWithBootEditor(machine.env, machine.bootLetter, u'C', loader));

    const std::u16string optionsKey = GuidText(TestGuid(401)), loaderKey = GuidText(TestGuid(402));
    EXPECT_EQ(loaderKey, loader);
    auto runs = machine.m().Processes();
    auto commands = BootEditorCommands(optionsKey, loaderKey, u'C');
    // The sizes must match before the loop uses one index for both lists. Together they show that
    // each command ran once, in order, and was accepted.
    ASSERT_EQ(commands.size(), runs.size());
    for (size_t i = 0; i < runs.size(); ++i) {
      EXPECT_EQ(commands[i], runs[i].commandLine);
      EXPECT_EQ(0u, runs[i].exitCode) << ToUtf8(runs[i].commandLine);
    }
    // The two GUIDs are made half a second apart.
    EXPECT_EQ(500u, machine.m().Sleeps().back());

    // The editor's objects are recognised by the program, under the editor's lower-case keys.
    EXPECT_TRUE(IsWinPeEntry(machine.inventory(), loaderKey));
    auto store = ReadStoreFile(machine.FlushedStore());
    ASSERT_TRUE(store);
    const StoreObject* manager = store->Object(kBootManagerObject);
    const StoreObject* earlier = managerBefore->Object(kBootManagerObject);
    std::u16string lower = loaderKey;
    // Adding 32 to A to F alone gives the spelling the editor stores, while loader keeps the
    // program's upper case.
    for (char16_t& c : lower) c = c >= u'A' && c <= u'F' ? c + 32 : c;
    // The default and the one-time boot are the install's to set, never the editor's.
    for (const char* element : {"23000003", "24000002"}) {
      SCOPED_TRACE(element);
      // The counts are compared first because an element missing before must still be missing;
      // only one that was present has data to compare.
      EXPECT_EQ(earlier->elements.count(element), manager->elements.count(element));
      if (earlier->elements.count(element)) {
        EXPECT_EQ(earlier->elements.at(element).data, manager->elements.at(element).data);
      }
    }
    EXPECT_EQ(lower, manager->elements.at("24000001").Strings().back());
    // The menu setting "yes" is stored as the single byte 1, and "/timeout 3" below as an
    // eight-byte integer with its low byte first.
    EXPECT_EQ(std::vector<uint8_t>{1}, manager->elements.at("26000020").data);
    EXPECT_EQ((std::vector<uint8_t>{3, 0, 0, 0, 0, 0, 0, 0}),
              manager->elements.at("25000004").data);
    EXPECT_EQ(0x30000000u, store->Object(optionsKey)->type);
    // The options object must point at the partition behind the letter C, which the command gave
    // only as "partition=C:".
    EXPECT_EQ(PartitionDeviceElement(machine.disk, machine.windowsPartition),
              store->Object(optionsKey)->elements.at("31000003").data);
  }
}

TEST(WriteWinPeEntryWithBootEditor, TheFirstRefusedCommandEndsIt) {
  BootMachine machine;
  machine.Start();
  // This replaces the simulated editor with one that refuses everything. It is registered under
  // System32, the folder a 32-bit process reaches as Sysnative.
  machine.m().RegisterProgram(u"C:\\Windows\\System32\\bcdedit.exe",
                              [](SimMachine&, const SimProcessRun&) { return 1u; });
  std::u16string loader;
  EXPECT_EQ(StepResult::ExitCodeError(Step::BootEditorCommand, 1),
            WriteWinPeEntryWithBootEditor(machine.env, machine.bootLetter, u'C', loader));
  // Only the first command ran; the later ones would build on an object that was not created.
  EXPECT_EQ(1u, machine.m().Processes().size());
  // The loader's GUID is handed out even though the call failed, so a filled loader is no sign of
  // success. Callers must look at the result.
  EXPECT_FALSE(loader.empty());
}

TEST(WriteWinPeEntryWithBootEditor, FailsBeforeAnyCommandWithoutStoreLettersOrGuids) {
  std::u16string loader;
  {
    BootMachine machine({.storeMounted = false});
    machine.Start(false);
    EXPECT_FALSE(WriteWinPeEntryWithBootEditor(machine.env, u'Z', u'C', loader));
    EXPECT_TRUE(machine.m().Processes().empty());
  }
  {
    BootMachine machine;
    machine.Start();
    // No volume has the letter Q, so the ramdisk could not be placed on a partition.
    EXPECT_FALSE(WriteWinPeEntryWithBootEditor(machine.env, machine.bootLetter, u'Q', loader));
    // With every queued GUID taken, no object name can be found. The empty process list below
    // covers both this failure and the unknown letter.
    for (int i = 0; i < 1000; ++i) machine.m().QueueGuid(*ParseGuidText(kBootManagerObject));
    EXPECT_FALSE(WriteWinPeEntryWithBootEditor(machine.env, machine.bootLetter, u'C', loader));
    EXPECT_TRUE(machine.m().Processes().empty());
  }
  {
    BootMachine machine({.bootEditor = false});
    machine.Start();
    EXPECT_FALSE(WriteWinPeEntryWithBootEditor(machine.env, machine.bootLetter, u'C', loader));
  }
}

TEST(SimBootEditor, SplitsQuotedWordsAndRefusesWhatItDoesNotKnow) {
  // The quotes are dropped and the space inside them kept, so "A B" arrives as one word.
  EXPECT_EQ((std::vector<std::u16string>{u"bcdedit.exe", u"/create", u"{x}", u"/d", u"A B"}),
            SplitCommandLine(u"bcdedit.exe /create {x} /d \"A B\""));
  BootMachine machine;
  machine.Start();
  EXPECT_EQ(1u, RunSimBootEditor(machine.m(), u"bcdedit /set {bootmgr} nosuchsetting yes"));
  // These four lines depend on each other. The object is unknown at first, so setting it fails;
  // creating it works once and is refused the second time; then it exists, so the last refusal is
  // due to the letter Q.
  EXPECT_EQ(1u, RunSimBootEditor(machine.m(), u"bcdedit /set " + kS1 + u" description x"));
  EXPECT_EQ(0u, RunSimBootEditor(machine.m(), u"bcdedit /create " + kS1 + u" /device"));
  EXPECT_EQ(1u, RunSimBootEditor(machine.m(), u"bcdedit /create " + kS1 + u" /device"));
  EXPECT_EQ(1u, RunSimBootEditor(machine.m(),
                                 u"bcdedit /set " + kS1 + u" ramdisksdidevice partition=Q:"));
}

// bcdedit's list commands: entries named alone make the whole list; /addfirst and /addlast
// move one entry to an end; /remove takes one out, and the last one the element with it.
TEST(SimBootEditor, SetsOrEditsAListAsTheEditorDoes) {
  // Each case starts from the list {a, b}. For example, "a /addlast" gives {b, a}: the entry is
  // moved, not doubled. "c /addfirst" gives {c, a, b}, and c with no switch replaces the list with
  // {c}. A refused command leaves {a, b}.
  const std::u16string a = kUefiFixtureLoader, b = kS1,
                       c = u"{33333333-2222-3333-4444-555555555555}";
  const std::u16string unknown = u"{44444444-2222-3333-4444-555555555555}";
  struct Case {
    std::u16string command;
    uint32_t exitCode;
    std::optional<std::vector<std::u16string>> after;  // none: no element
  } cases[] = {
      {u"/bootsequence " + c, 0, {{c}}},
      {u"/bootsequence " + c + u" " + a, 0, {{c, a}}},
      {u"/bootsequence " + c + u" /addfirst", 0, {{c, a, b}}},
      {u"/bootsequence " + a + u" /addlast", 0, {{b, a}}},
      {u"/bootsequence " + b + u" /remove", 0, {{a}}},
      {u"/displayorder " + c, 0, {{a, b}}},  // the other list is left alone
      {u"/bootsequence " + c + u" " + a + u" /addfirst", 1, {{a, b}}},
      {u"/bootsequence " + unknown, 1, {{a, b}}},
      {u"/bootsequence /addlast", 1, {{a, b}}},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(ToUtf8(t.command));
    BootMachine machine;
    machine.Start();
    const std::u16string sequence = ElementPath(kBootManagerObject, element::kBootSequence);
    // The editor refuses entries the store does not hold, so b and c are created first; a is
    // already in the fixture store, and unknown is left out on purpose.
    for (const std::u16string& id : {b, c})
      ASSERT_EQ(0u, RunSimBootEditor(machine.m(), u"bcdedit /create " + id + u" /device"));
    machine.m().PutRegMultiString(sequence, u"Element", {a, b});
    EXPECT_EQ(t.exitCode, RunSimBootEditor(machine.m(), u"bcdedit " + t.command));
    auto value = machine.m().RegValue(sequence, u"Element");
    // This must stop the case on a mismatch, because the code below reads both sides.
    ASSERT_EQ(t.after.has_value(), value.has_value());
    if (value) {
      EXPECT_EQ(MultiStringBytes(*t.after), value->data);
    }
  }
  // The last entry taken out takes the element.
  BootMachine machine;
  machine.Start();
  const std::u16string sequence = ElementPath(kBootManagerObject, element::kBootSequence);
  machine.m().PutRegMultiString(sequence, u"Element", {a});
  // Removing the only entry must delete the key as well, not leave an empty list in it.
  EXPECT_EQ(0u, RunSimBootEditor(machine.m(), u"bcdedit /bootsequence " + a + u" /remove"));
  EXPECT_FALSE(machine.m().RegKeyExists(sequence));
}

// The editor's one-time sequence is exactly our entry, even where the store's already named
// another, and it counts only as the store holds it afterwards.
TEST(SetBootSequenceWithBootEditor, ReplacesTheSequenceAndReadsItBack) {
  const std::u16string sequence = ElementPath(kBootManagerObject, element::kBootSequence);
  const std::u16string loader = GuidText(TestGuid(402));  // upper case, as the program makes it
  std::u16string lower = loader;
  for (char16_t& ch : lower) ch = ch >= u'A' && ch <= u'F' ? ch + 32 : ch;
  // Each case changes either the editor or what can be read after it. An exit code of 0 is not
  // enough: the second editor leaves the fixture loader ahead of ours, and the third leaves it
  // alone in the list, so both must fail.
  struct Case {
    const char* what;
    // The editor the machine runs for a command line (the simulated one by default).
    std::function<uint32_t(SimMachine&, const std::u16string&)> editor;
    bool unreadableAfter = false;
    StepResult expected;
  } cases[] = {
      {"the editor as it is", RunSimBootEditor, false, {}},
      {"an editor that adds the entry after the one queued",
       [](SimMachine& m, const std::u16string& line) {
         return RunSimBootEditor(m, line + u" /addlast");
       },
       false, StepResult::Failed(Step::EntryBootSequence)},
      {"an editor that answers 0 and writes nothing",
       [](SimMachine&, const std::u16string&) { return 0u; }, false,
       StepResult::Failed(Step::EntryBootSequence)},
      {"a sequence that cannot be read back", RunSimBootEditor, true,
       StepResult::Failed(Step::EntryBootSequence)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BootMachine machine;
    machine.Start();
    // The entry is really made first, with the normal editor, because the simulated one refuses a
    // sequence naming an unknown object. The case's own editor is registered only after that.
    machine.m().QueueGuid(TestGuid(401));
    machine.m().QueueGuid(TestGuid(402));
    std::u16string made;
    ASSERT_TRUE(WriteWinPeEntryWithBootEditor(machine.env, machine.bootLetter, u'C', made));
    ASSERT_EQ(loader, made);
    // Another entry is already queued, so a sequence that was added to, or not written at all,
    // differs from the one wanted.
    machine.m().PutRegMultiString(sequence, u"Element", {kUefiFixtureLoader});
    machine.m().RegisterProgram(u"C:\\Windows\\System32\\bcdedit.exe",
                                [&](SimMachine& m, const SimProcessRun& run) {
                                  const uint32_t code = c.editor(m, run.commandLine);
                                  // Access is denied only after the editor has finished, so the
                                  // write succeeds and just the reading back fails.
                                  if (c.unreadableAfter)
                                    m.SetRegDenyOpen(sequence, true);
                                  return code;
                                });
    EXPECT_EQ(c.expected, SetBootSequenceWithBootEditor(machine.env, loader));
    EXPECT_EQ(u"bcdedit /bootsequence " + loader, machine.m().Processes().back().commandLine);
    if (c.expected) {
      // The command carried the upper-case text and the store holds the lower-case one, so a
      // read-back that minded letter case would reject a GUID with letters in it.
      EXPECT_EQ(MultiStringBytes({lower}), machine.m().RegValue(sequence, u"Element")->data);
    }
  }
}

TEST(BootEditor, UnderWow64TheOneInTheReal64BitSystem32IsStarted) {
  // x64 Windows: only the 64-bit System32 holds the boot editor, as on every 64-bit Windows.
  InstalledMachine machine("uefi-win10");
  // These two checks secure the setting: the process is 32-bit on 64-bit Windows, and the plain
  // System32 path shows it no editor. Without them the test could pass without using the
  // redirected path.
  ASSERT_TRUE(Sys().system().IsWow64Process());
  ASSERT_FALSE(Sys().files().PathFileExists(u"C:\\Windows\\System32\\bcdedit.exe"));

  EXPECT_TRUE(RunBootEditor(StartEnvironment(), u"bcdedit.exe /timeout 3"));
  ASSERT_FALSE(machine->Processes().empty());
  // Sysnative is the alias through which a 32-bit process reaches the real System32, so this name
  // proves which editor was started.
  EXPECT_EQ(machine->Processes().back().applicationName, u"C:\\Windows\\Sysnative\\bcdedit.exe");
}

}  // namespace
}  // namespace lwp
