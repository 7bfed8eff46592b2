#include "boot/install.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "boot/bcd_store.h"
#include "boot/boot_editor_path.h"
#include "boot/our_objects.h"
#include "boot/recorded_install.h"
#include "boot/remove.h"
#include "boot/winpe_entry.h"
#include "disk/disk_inventory.h"
#include "platform/sim/boot_editor.h"
#include "tests/boot/boot_machine.h"
#include "tests/support/bcd_store_file.h"
#include "tests/support/pe_image_bytes.h"
#include "tests/support/store_reader.h"
#include "tests/support/test_bytes.h"
#include "text/guid_text.h"
#include "text/utf16_bytes.h"
#include "text/wide.h"
#include "tools/publish/manifest_writer.h"

namespace lwp {
namespace {

const std::u16string kObjects = u"BCD00000000\\Objects";
const std::u16string kTimeout = ElementPath(kBootManagerObject, element::kTimeout);

std::vector<uint8_t> Seconds(uint8_t n) {
  return {n, 0, 0, 0, 0, 0, 0, 0};
}

// The options object and the loader of a new entry, when the test queues their GUIDs first.
const std::u16string kNewOptions = GuidText(TestGuid(201));
const std::u16string kNewLoader = GuidText(TestGuid(202));

// Which call named `name` (from 1, as FailNthCall counts them) an install makes first with
// `part` in its first argument: found on a probe machine of the same shape, set up the same way,
// installing without failures. The install writes its record before the entry, so a test picks
// the entry's own calls by the key they name, not by a number the record would move.
uint64_t NthInstallCallNaming(const BootMachineShape& shape,
                              const std::function<void(BootMachine&)>& setUp,
                              const std::string& name, const std::u16string& part) {
  BootMachine probe(shape);
  probe.Start();
  if (setUp)
    setUp(probe);
  probe.m().QueueGuid(TestGuid(201));
  probe.m().QueueGuid(TestGuid(202));
  probe.m().ClearCalls();
  EXPECT_TRUE(InstallWinPeWithRecord(probe.env, probe.inventory(), probe.bootLetter, u'C'));
  const std::string wanted = AsciiLower(ToUtf8(part));
  uint64_t nth = 0;
  for (const SimCall& call : probe.m().Calls()) {
    if (call.name != name)
      continue;
    ++nth;
    if (!call.args.empty() && AsciiLower(call.args[0]).find(wanted) != std::string::npos)
      return nth;
  }
  ADD_FAILURE() << "no " << name << " names " << ToUtf8(part);
  return 0;
}

TEST(InstallWinPeWithRecord, ASecondInstallReusesTheEntry) {
  BootMachine machine;
  machine.Start();
  ASSERT_TRUE(InstallWinPeWithRecord(machine.env, machine.inventory(), machine.bootLetter, u'C'));
  auto entry = FindWinPeEntry(machine.inventory());
  ASSERT_TRUE(entry);
  auto objects = machine.m().RegSubKeys(kObjects);
  auto order =
      machine.m().RegValue(ElementPath(kBootManagerObject, element::kDisplayOrder), u"Element");

  // The one-time boot was used up and the timeout changed since.
  machine.m().PutRegValue(ElementPath(kBootManagerObject, element::kBootSequence), u"Element",
                          win::REG_MULTI_SZ_, {0, 0});
  machine.m().PutRegValue(kTimeout, u"Element", win::REG_BINARY_, Seconds(30));
  ASSERT_TRUE(InstallWinPeWithRecord(machine.env, machine.inventory(), machine.bootLetter, u'C'));
  EXPECT_EQ(objects, machine.m().RegSubKeys(kObjects));
  EXPECT_EQ(order->data,
            machine.m()
                .RegValue(ElementPath(kBootManagerObject, element::kDisplayOrder), u"Element")
                ->data);
  EXPECT_EQ(MultiStringBytes({*entry}),
            machine.m()
                .RegValue(ElementPath(kBootManagerObject, element::kBootSequence), u"Element")
                ->data);
  EXPECT_EQ(Seconds(3), machine.m().RegValue(kTimeout, u"Element")->data);
  EXPECT_TRUE(machine.m().Processes().empty());
}

TEST(InstallWinPeWithRecord, ReuseAnswersTheDisplayOrderResult) {
  BootMachine machine;
  machine.Start();
  ASSERT_TRUE(InstallWinPeWithRecord(machine.env, machine.inventory(), machine.bootLetter, u'C'));
  machine.m().PutRegValue(ElementPath(kBootManagerObject, element::kDisplayOrder), u"Element",
                          win::REG_BINARY_, {});  // empty: reads as missing
  EXPECT_FALSE(InstallWinPeWithRecord(machine.env, machine.inventory(), machine.bootLetter, u'C'));
}

// Reusing an entry answers success only once the entry is the next boot: a one-time boot that
// cannot be set fails the install, and the store is put back as it was.
TEST(InstallWinPeWithRecord, ReuseFailsWhenTheNextBootCannotBeSet) {
  const BootMachineShape shape{.bootEditor = false};
  const auto installedOnce = [](BootMachine& machine) {
    ASSERT_TRUE(InstallWinPeWithRecord(machine.env, machine.inventory(), machine.bootLetter, u'C'));
    machine.m().PutRegValue(ElementPath(kBootManagerObject, element::kBootSequence), u"Element",
                            win::REG_MULTI_SZ_, {0, 0});
    machine.m().PutRegValue(kTimeout, u"Element", win::REG_BINARY_, Seconds(30));
  };
  // The reuse writes the record again, the timeout, then the boot sequence, which fails; without
  // a boot editor there is no other way to set it.
  const uint64_t sequenceWrite =
      NthInstallCallNaming(shape, installedOnce, "RegSetValueEx",
                           ElementPath(kBootManagerObject, element::kBootSequence));
  BootMachine machine(shape);
  machine.Start();
  installedOnce(machine);
  const auto before = ReadStoreFile(machine.FlushedStore());
  ASSERT_TRUE(before);
  machine.m().FailNthCall("RegSetValueEx", sequenceWrite, win::ERROR_ACCESS_DENIED_);
  const StepResult installed =
      InstallWinPeWithRecord(machine.env, machine.inventory(), machine.bootLetter, u'C');
  EXPECT_EQ(Step::BootEditorStart, installed.step()) << ToUtf8(installed.Text());
  const auto after = ReadStoreFile(machine.FlushedStore());
  ASSERT_TRUE(after);
  EXPECT_EQ("", StoreDifference(*before, *after));
}

// The download window checked the package, but the install relies only on its own check, made
// as it starts and held until it ends: a file changed in between, a link planted in the package
// folder, or a manifest whose entry names no CRC stops the install before the store, the boot
// partition or the package folder is touched, and nothing outside the folder is read through.
TEST(InstallWinPeWithRecord, APackageThatFailsItsCheckChangesNothing) {
  const char16_t kSystemFile[] = u"C:\\Windows\\System32\\ntoskrnl.exe";
  struct Case {
    const char* name;
    std::function<void(SimMachine&)> spoil;
    StepResult expected;
  } cases[] = {
      {"the image swapped after the download's check",
       [](SimMachine& m) { m.PutFile(u"C:\\WINPE\\WINPE.WIM", "another image"); },
       StepResult::Failed(Step::PackageCrc)},
      // Either is removed when the file is opened, which then finds nothing.
      {"the SDI file a link to a system file",
       [&](SimMachine& m) {
         std::remove(m.HostPath(u"C:\\WINPE\\BOOT.SDI")->c_str());
         ASSERT_TRUE(m.PutLink(u"C:\\WINPE\\BOOT.SDI", kSystemFile, false));
         ListInManifest(m, u'C', {"WINPE.WIM", "BOOT.SDI", "bootmgr.efi", "bootmgfw.efi"});
       },
       StepResult::WindowsError(Step::PackageOpen, win::ERROR_FILE_NOT_FOUND_)},
      {"the SDI file a second name of a system file",
       [&](SimMachine& m) {
         std::remove(m.HostPath(u"C:\\WINPE\\BOOT.SDI")->c_str());
         ASSERT_TRUE(m.PutHardLink(u"C:\\WINPE\\BOOT.SDI", kSystemFile));
         ListInManifest(m, u'C', {"WINPE.WIM", "BOOT.SDI", "bootmgr.efi", "bootmgfw.efi"});
       },
       StepResult::WindowsError(Step::PackageOpen, win::ERROR_FILE_NOT_FOUND_)},
      {"a CRC text without a hexadecimal digit",
       [](SimMachine& m) {
         std::string xml =
             LocalManifestXml({{"WINPE.WIM", "https://h/w", "C:\\WINPE\\WINPE.WIM", 1},
                               {"BOOT.SDI", "https://h/s", "C:\\WINPE\\BOOT.SDI", 2}},
                              936);
         const size_t crc = xml.find("<CRC>") + 5;
         xml.replace(crc, xml.find("</CRC>") - crc, "none");
         m.PutFile(u"C:\\WINPE\\localwinpe.xml", ScrambleManifest(xml));
       },
       StepResult::Failed(Step::PackageManifest)},
      {"the EFI boot manager of another machine, on Windows 7",
       [](SimMachine& m) {
         m.PutFile(u"C:\\WINPE\\bootmgfw.efi", PeImageBytes(0x014C, "x86"));
         ListInManifest(m, u'C', {"WINPE.WIM", "BOOT.SDI", "bootmgr.efi", "bootmgfw.efi"});
       },
       StepResult::Failed(Step::EfiNotPeImage)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BootMachine machine({.uefi = true, .major = 6, .minor = 1, .build = 7601});
    machine.Start();
    c.spoil(machine.m());
    const std::string storeBefore = machine.FlushedStore();
    const auto bootmgfw = machine.m().FileBytes(u"Z:\\EFI\\Microsoft\\Boot\\Bootmgfw.efi");
    const auto system = machine.m().FileBytes(kSystemFile);
    EXPECT_EQ(c.expected,
              InstallWinPeWithRecord(machine.env, machine.inventory(), machine.bootLetter, u'C'));
    EXPECT_EQ(storeBefore, machine.FlushedStore());
    EXPECT_EQ(bootmgfw, machine.m().FileBytes(u"Z:\\EFI\\Microsoft\\Boot\\Bootmgfw.efi"));
    EXPECT_FALSE(machine.m().FileBytes(u"C:\\WINPE\\BCD.before"));
    EXPECT_EQ(system, machine.m().FileBytes(kSystemFile));
    EXPECT_TRUE(machine.m().Processes().empty());
  }
}

// The store copy a person would restore from is the program's own: one someone else put there
// (their file, or a second name of a system file) gives way to the store saved in its place, and
// the system file stays as it was.
TEST(InstallWinPeWithRecord, AStoreCopyNotOfOursGivesWayToTheStore) {
  const char16_t kCopy[] = u"C:\\WINPE\\BCD.before";
  const char16_t kSystemFile[] = u"C:\\Windows\\System32\\ntoskrnl.exe";
  for (bool hardLink : {false, true}) {
    SCOPED_TRACE(hardLink ? "a second name of a system file" : "a user's file");
    BootMachine machine({.uefi = true});
    machine.Start();
    const std::optional<std::string> system = machine.m().FileBytes(kSystemFile);
    if (hardLink) {
      ASSERT_TRUE(machine.m().PutHardLink(kCopy, kSystemFile));
    } else {
      ASSERT_TRUE(machine.m().PutFile(kCopy, "regf planted"));
      ASSERT_TRUE(machine.m().PutSecurity(kCopy, {kSimOtherUserSid, false, {}}));
    }
    EXPECT_EQ(StepResult{},
              InstallWinPeWithRecord(machine.env, machine.inventory(), machine.bootLetter, u'C'));
    const std::optional<std::string> copy = machine.m().FileBytes(kCopy);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->substr(0, 4), "regf");
    EXPECT_NE(*copy, "regf planted");
    EXPECT_NE(copy, system);
    EXPECT_EQ(system, machine.m().FileBytes(kSystemFile));
  }
}

// An entry is made the next boot only while the image and the SDI file it boots are in place:
// one whose image was deleted is not reused, and no new one is written for a missing file.
TEST(InstallWinPeWithRecord, NoEntryBootsAMissingImageOrSdiFile) {
  for (const char16_t* missing : {u"C:\\WINPE\\WINPE.WIM", u"C:\\WINPE\\BOOT.SDI"}) {
    BootMachine machine;
    machine.Start();
    const auto sequence = [&] {
      return machine.m().RegValue(ElementPath(kBootManagerObject, element::kBootSequence),
                                  u"Element");
    };
    const auto sequenceBefore = sequence();
    size_t objects = machine.m().RegSubKeys(kObjects).size();
    std::remove(machine.m().HostPath(missing)->c_str());
    EXPECT_EQ(StepResult::WindowsError(Step::PackageOpen, win::ERROR_FILE_NOT_FOUND_),
              InstallWinPeWithRecord(machine.env, machine.inventory(), machine.bootLetter, u'C'));
    EXPECT_EQ(objects, machine.m().RegSubKeys(kObjects).size());
    EXPECT_EQ(sequenceBefore.has_value(), sequence().has_value());
    EXPECT_TRUE(machine.m().Processes().empty());
  }
}

// An entry that no longer passes the checks is not reused: a new pair is written. One described
// as someone else's is theirs now and stays; one of ours that an install left half written goes
// once the new one stands.
TEST(InstallWinPeWithRecord, AnEntryThatNoLongerPassesIsReplacedByANewPair) {
  struct Spoil {
    const char* name;
    bool oldStays;
    std::function<void(SimMachine&, const std::u16string&)> spoil;
  };
  const Spoil spoils[] = {{"described as another's", true,
                           [](SimMachine& m, const std::u16string& old) {
                             m.PutRegValue(ElementPath(old, element::kDescription), u"Element",
                                           win::REG_SZ_, Utf16Bytes(u"Someone else's"));
                           }},
                          {"half written", false, [](SimMachine& m, const std::u16string& old) {
                             m.PutRegValue(ElementPath(old, element::kWinPeMode), u"Element",
                                           win::REG_BINARY_, {});
                           }}};
  for (const Spoil& c : spoils) {
    SCOPED_TRACE(c.name);
    BootMachine machine;
    machine.Start();
    ASSERT_TRUE(InstallWinPeWithRecord(machine.env, machine.inventory(), machine.bootLetter, u'C'));
    auto old = FindWinPeEntry(machine.inventory());
    size_t objects = machine.m().RegSubKeys(kObjects).size();
    c.spoil(machine.m(), *old);
    EXPECT_FALSE(FindWinPeEntry(machine.inventory()));

    machine.m().QueueGuid(TestGuid(501));
    machine.m().QueueGuid(TestGuid(502));
    ASSERT_TRUE(InstallWinPeWithRecord(machine.env, machine.inventory(), machine.bootLetter, u'C'));
    EXPECT_EQ(objects + (c.oldStays ? 2 : 0), machine.m().RegSubKeys(kObjects).size());
    EXPECT_EQ(c.oldStays, machine.m().RegKeyExists(u"BCD00000000\\Objects\\" + *old));
    EXPECT_EQ(MultiStringBytes({GuidText(TestGuid(502))}),
              machine.m()
                  .RegValue(ElementPath(kBootManagerObject, element::kBootSequence), u"Element")
                  ->data);
  }
}

// An earlier entry of ours that the store no longer holds whole is never reused: the install
// writes a new entry and makes it the whole one-time sequence, then takes the broken loader and
// what is ours of its options object out of every list and out of the store. The record carries
// over, so a removal afterwards still gives the store back as it was before the first install.
TEST(InstallWinPeWithRecord, ABrokenEarlierEntryGivesWayToANewOne) {
  struct Case {
    const char* what;
    std::function<void(SimMachine&, const std::u16string& loader, const std::u16string& options)>
        spoil;
  };
  const auto put = [](SimMachine& m, const std::u16string& object, const char16_t* element,
                      uint32_t type, const std::vector<uint8_t>& data) {
    m.PutRegValue(ElementPath(object, element), u"Element", type, data);
  };
  const Case cases[] = {
      {"options missing",
       [](SimMachine& m, const std::u16string&, const std::u16string& options) {
         ASSERT_TRUE(m.RemoveRegKey(ObjectPath(options)));
       }},
      // Still ours by the record the install left in the loader.
      {"options of another type",
       [](SimMachine& m, const std::u16string&, const std::u16string& options) {
         m.PutRegDword(DescriptionPath(options), u"Type", 0x10100002);
       }},
      {"SDI path other",
       [&](SimMachine& m, const std::u16string&, const std::u16string& options) {
         put(m, options, element::kSdiPath, win::REG_SZ_, Utf16Bytes(u"\\WINPE\\OLD.SDI"));
       }},
      {"SDI on another partition",
       [&](SimMachine& m, const std::u16string&, const std::u16string& options) {
         auto sdi = m.RegValue(ElementPath(options, element::kSdiDevice), u"Element")->data;
         sdi[0x20] ^= 0xFF;  // the partition's identifier
         put(m, options, element::kSdiDevice, win::REG_BINARY_, sdi);
       }},
      {"osdevice differing",
       [&](SimMachine& m, const std::u16string& loader, const std::u16string&) {
         auto device = m.RegValue(ElementPath(loader, element::kOsDevice), u"Element")->data;
         device[0x6C] ^= 0xFF;  // another disk
         put(m, loader, element::kOsDevice, win::REG_BINARY_, device);
       }},
      {"WinPE mode off",
       [&](SimMachine& m, const std::u16string& loader, const std::u16string&) {
         put(m, loader, element::kWinPeMode, win::REG_BINARY_, {0});
       }},
  };
  const auto named = [](SimMachine& m, const std::u16string& object) {
    std::vector<std::u16string> lists;
    for (const char16_t* list :
         {element::kDisplayOrder, element::kBootSequence, element::kToolsDisplayOrder}) {
      if (auto value = m.RegValue(ElementPath(kBootManagerObject, list), u"Element"))
        for (const std::u16string& entry : MultiStringsOfBytes(value->data))
          if (EqualsIgnoreCase(entry, object))
            lists.push_back(list);
    }
    if (auto value =
            m.RegValue(ElementPath(kBootManagerObject, element::kDefaultObject), u"Element"))
      if (EqualsIgnoreCase(TextOfBytes(value->data), object))
        lists.push_back(element::kDefaultObject);
    return lists;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BootMachine machine;
    machine.Start();
    SimMachine& m = machine.m();
    const std::vector<std::string> original = HiveLines(machine.FlushedStore());
    ASSERT_TRUE(InstallWinPeWithRecord(machine.env, machine.inventory(), machine.bootLetter, u'C'));
    const std::u16string oldLoader = *FindWinPeEntry(machine.inventory());
    const std::u16string oldOptions = *RamdiskOptionsOf(oldLoader);
    c.spoil(m, oldLoader, oldOptions);
    // Named everywhere a list can name it: the one-time sequence still, the default and the
    // tools menu by someone's hand.
    put(m, kBootManagerObject, element::kDefaultObject, win::REG_SZ_, Utf16Bytes(oldLoader));
    m.PutRegMultiString(ElementPath(kBootManagerObject, element::kToolsDisplayOrder), u"Element",
                        {oldLoader});
    ASSERT_FALSE(FindWinPeEntry(machine.inventory()));

    m.QueueGuid(TestGuid(601));
    m.QueueGuid(TestGuid(602));
    ASSERT_TRUE(InstallWinPeWithRecord(machine.env, machine.inventory(), machine.bootLetter, u'C'));
    const std::u16string loader = GuidText(TestGuid(602));
    EXPECT_TRUE(IsWinPeEntry(machine.inventory(), loader));
    EXPECT_EQ(
        MultiStringBytes({loader}),
        m.RegValue(ElementPath(kBootManagerObject, element::kBootSequence), u"Element")->data);
    EXPECT_EQ(std::vector<std::u16string>{}, named(m, oldLoader));
    EXPECT_EQ(std::vector<std::u16string>{}, named(m, oldOptions));
    EXPECT_FALSE(m.RegKeyExists(ObjectPath(oldLoader)));
    EXPECT_FALSE(m.RegKeyExists(ObjectPath(oldOptions)));
    // The default went to the first entry left in the display order, Windows' loader.
    EXPECT_EQ(
        Utf16Bytes(kUefiFixtureLoader),
        m.RegValue(ElementPath(kBootManagerObject, element::kDefaultObject), u"Element")->data);

    ASSERT_TRUE(RemoveWinPeFromStore(machine.env, machine.inventory()).complete);
    // The tools menu that named only the old loader went with it.
    EXPECT_EQ(original, HiveLines(machine.FlushedStore()));
  }
}

// Clearing the old entry is tidying after the install: when its objects cannot be deleted the
// install still stands, nothing of it is taken back, and no list names the old entry.
TEST(InstallWinPeWithRecord, AFailureClearingTheOldEntryLeavesTheInstallStanding) {
  BootMachine machine;
  machine.Start();
  SimMachine& m = machine.m();
  ASSERT_TRUE(InstallWinPeWithRecord(machine.env, machine.inventory(), machine.bootLetter, u'C'));
  const std::u16string old = *FindWinPeEntry(machine.inventory());
  m.PutRegValue(ElementPath(old, element::kWinPeMode), u"Element", win::REG_BINARY_, {0});

  m.QueueGuid(TestGuid(701));
  m.QueueGuid(TestGuid(702));
  EXPECT_EQ(StepResult{},
            InstallWinPeWithRecord(machine.env, machine.inventory(), machine.bootLetter, u'C',
                                   false, [&](const std::u16string&) {
                                     m.FailCall("NtDeleteKey", win::ERROR_ACCESS_DENIED_);
                                   }));
  m.FailCall("NtDeleteKey", 0);
  const std::u16string loader = GuidText(TestGuid(702));
  EXPECT_TRUE(IsWinPeEntry(machine.inventory(), loader));
  EXPECT_EQ(MultiStringBytes({loader}),
            m.RegValue(ElementPath(kBootManagerObject, element::kBootSequence), u"Element")->data);
  EXPECT_TRUE(m.RegKeyExists(ElementPath(old, element::kWinPeMode)));
  const std::vector<std::u16string> order = MultiStringsOfBytes(
      m.RegValue(ElementPath(kBootManagerObject, element::kDisplayOrder), u"Element")->data);
  EXPECT_EQ(std::vector<std::u16string>({kUefiFixtureLoader, loader}), order);
}

// What stays is decided by reading the new entry: when any of those reads fails while the old
// entry is cleared, the new entry stays whole and the next start.
TEST(InstallWinPeWithRecord, AFailedReadWhileClearingNeverTouchesTheNewEntry) {
  const std::u16string loader = GuidText(TestGuid(802)), options = GuidText(TestGuid(801));
  // Runs an install over a broken old entry; `placed` runs once the new entry is in place.
  auto install = [&](BootMachine& machine, const std::function<void(SimMachine&)>& placed) {
    machine.Start();
    SimMachine& m = machine.m();
    ASSERT_TRUE(InstallWinPeWithRecord(machine.env, machine.inventory(), machine.bootLetter, u'C'));
    m.PutRegValue(ElementPath(*FindWinPeEntry(machine.inventory()), element::kWinPeMode),
                  u"Element", win::REG_BINARY_, {0});
    m.QueueGuid(TestGuid(801));
    m.QueueGuid(TestGuid(802));
    EXPECT_EQ(StepResult{},
              InstallWinPeWithRecord(machine.env, machine.inventory(), machine.bootLetter, u'C',
                                     false, [&](const std::u16string&) { placed(m); }));
  };
  std::vector<uint64_t> reads;
  {
    BootMachine probe;
    install(probe, [](SimMachine& m) { m.ClearCalls(); });
    const std::vector<SimCall> calls = probe.m().Calls();
    for (size_t i = 0; i < calls.size(); ++i) {
      const std::u16string path = FromUtf8(calls[i].args.empty() ? "" : calls[i].args[0]);
      if ((calls[i].name == "RegOpenKeyEx" || calls[i].name == "RegQueryValueEx") &&
          (path.find(loader) != path.npos || path.find(options) != path.npos))
        reads.push_back(i + 1);
    }
  }
  ASSERT_FALSE(reads.empty());
  for (uint64_t nth : reads) {
    SCOPED_TRACE("call " + std::to_string(nth) + " after the entry was placed");
    BootMachine machine;
    install(machine, [nth](SimMachine& m) { m.FailNthCall("", nth, win::ERROR_ACCESS_DENIED_); });
    EXPECT_TRUE(machine.m().NthCallFailed());
    machine.m().FailNthCall("", 0, 0);
    EXPECT_TRUE(IsWinPeEntry(machine.inventory(), loader));
    EXPECT_EQ(MultiStringBytes({loader}),
              machine.m()
                  .RegValue(ElementPath(kBootManagerObject, element::kBootSequence), u"Element")
                  ->data);
  }
}

// The store writer is refused its first key, and once the editor's entry stands the store
// refuses every write: the editor makes the entry and sets the one-time boot.
TEST(InstallWinPeWithRecord, FallsBackToTheBootEditorWhenTheStoreCannotBeWritten) {
  const uint64_t optionsKey =
      NthInstallCallNaming({}, {}, "RegCreateKeyEx", ObjectPath(kNewOptions));
  BootMachine machine;
  machine.Start();
  const auto before = ReadStoreFile(machine.FlushedStore());
  ASSERT_TRUE(before);
  machine.m().QueueGuid(TestGuid(201));
  machine.m().QueueGuid(TestGuid(202));
  machine.m().FailNthCall("RegCreateKeyEx", optionsKey, win::ERROR_ACCESS_DENIED_);
  ASSERT_TRUE(
      InstallWinPeWithRecord(machine.env, machine.inventory(), machine.bootLetter, u'C', false,
                             [&](const std::u16string&) {
                               machine.m().FailCall("RegCreateKeyEx", win::ERROR_ACCESS_DENIED_);
                               machine.m().FailCall("RegSetValueEx", win::ERROR_ACCESS_DENIED_);
                             }));
  machine.m().FailCall("RegCreateKeyEx", 0);
  machine.m().FailCall("RegSetValueEx", 0);
  auto entry = FindWinPeEntry(machine.inventory());
  ASSERT_TRUE(entry);
  // The editor made the entry; the one-time boot comes last, through the editor as well, since
  // the store cannot be written directly.
  const auto runs = machine.m().Processes();
  ASSERT_FALSE(runs.empty());
  EXPECT_TRUE(EqualsIgnoreCase(u"bcdedit /bootsequence " + *entry, runs.back().commandLine))
      << ToUtf8(runs.back().commandLine);
  EXPECT_EQ(Seconds(3), machine.m().RegValue(kTimeout, u"Element")->data);
  // A successful fallback leaves the default entry as it was.
  const auto after = ReadStoreFile(machine.FlushedStore());
  ASSERT_TRUE(after);
  const StoreObject* was = before->Object(kBootManagerObject);
  const StoreObject* is = after->Object(kBootManagerObject);
  ASSERT_TRUE(was && is);
  EXPECT_EQ(was->elements.at("23000003").data, is->elements.at("23000003").data);
}

// The store writer fails part-way (its third key) and the boot editor then refuses one of its
// commands: whichever it is, the store ends exactly as it was and the install fails.
TEST(InstallWinPeWithRecord, ARefusedEditorCommandLeavesTheStoreAsItWas) {
  const size_t commands = BootEditorCommands(u"{o}", u"{l}", u'C').size();
  const uint64_t thirdKey =
      NthInstallCallNaming({}, {}, "RegCreateKeyEx", ObjectPath(kNewOptions)) + 2;
  for (size_t refused = 1; refused <= commands; ++refused) {
    SCOPED_TRACE("command " + std::to_string(refused) + " refused");
    BootMachine machine;
    machine.Start();
    const auto before = ReadStoreFile(machine.FlushedStore());
    ASSERT_TRUE(before);
    size_t run = 0;
    machine.m().RegisterProgram(
        u"C:\\Windows\\System32\\bcdedit.exe", [&](SimMachine& m, const SimProcessRun& start) {
          return ++run == refused ? 1u : RunSimBootEditor(m, start.commandLine);
        });
    machine.m().QueueGuid(TestGuid(201));
    machine.m().QueueGuid(TestGuid(202));
    machine.m().FailNthCall("RegCreateKeyEx", thirdKey, win::ERROR_ACCESS_DENIED_);
    const StepResult installed =
        InstallWinPeWithRecord(machine.env, machine.inventory(), machine.bootLetter, u'C');
    EXPECT_EQ(Step::EntryOptionsObject, installed.step()) << ToUtf8(installed.Text());
    EXPECT_EQ(refused, run);
    const auto after = ReadStoreFile(machine.FlushedStore());
    ASSERT_TRUE(after);
    EXPECT_EQ("", StoreDifference(*before, *after));
  }
}

TEST(InstallWinPeWithRecord, FailsWhenNeitherWriterCan) {
  const BootMachineShape shape{.bootEditor = false};
  const uint64_t optionsKey =
      NthInstallCallNaming(shape, {}, "RegCreateKeyEx", ObjectPath(kNewOptions));
  BootMachine machine(shape);
  machine.Start();
  machine.m().QueueGuid(TestGuid(201));
  machine.m().QueueGuid(TestGuid(202));
  machine.m().FailNthCall("RegCreateKeyEx", optionsKey, win::ERROR_ACCESS_DENIED_);
  machine.m().PutRegValue(kTimeout, u"Element", win::REG_BINARY_, Seconds(30));
  StepResult installed =
      InstallWinPeWithRecord(machine.env, machine.inventory(), machine.bootLetter, u'C');
  EXPECT_FALSE(installed);
  // The store writer's failure is the one reported, not the missing editor's.
  EXPECT_EQ(StepResult::WindowsError(Step::EntryOptionsObject, win::ERROR_ACCESS_DENIED_),
            installed);
  EXPECT_EQ(Seconds(30), machine.m().RegValue(kTimeout, u"Element")->data);
}

struct RefreshCase {
  const char* what;
  bool uefi;
  uint32_t major, minor;
  bool refreshed;
};

TEST(InstallWinPeWithRecord, RefreshesTheEfiBootManagerOnlyForWindows7OnUefi) {
  const RefreshCase cases[] = {
      {.what = "Windows 7 on UEFI", .uefi = true, .major = 6, .minor = 1, .refreshed = true},
      {.what = "Windows 10 on UEFI", .uefi = true, .major = 10, .minor = 0, .refreshed = false},
      {.what = "Windows 8 on UEFI", .uefi = true, .major = 6, .minor = 2, .refreshed = false},
      {.what = "Windows 7 on BIOS", .uefi = false, .major = 6, .minor = 1, .refreshed = false},
  };
  for (const RefreshCase& c : cases) {
    for (bool reuse : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (reuse ? ", reusing" : ", new entry"));
      BootMachine machine({.uefi = c.uefi, .major = c.major, .minor = c.minor, .build = 7601});
      machine.Start();
      if (reuse) {
        ASSERT_TRUE(WriteEntryObjects(machine, u'C', /*record=*/true));
        if (c.uefi)
          machine.m().PutFile(u"Z:\\EFI\\Boot\\Bootx64.EFI", "original bootx64");
      }
      ASSERT_TRUE(
          InstallWinPeWithRecord(machine.env, machine.inventory(), machine.bootLetter, u'C'));
      if (!c.uefi)
        continue;  // a BIOS boot partition has no EFI files to touch
      auto bytes = [&](const char16_t* path) { return machine.m().FileBytes(path).value_or(""); };
      EXPECT_EQ(c.refreshed ? PackageEfiBytes("package bootmgfw") : "original bootx64",
                bytes(u"Z:\\EFI\\Boot\\Bootx64.EFI"));
      EXPECT_EQ(c.refreshed ? PackageEfiBytes("package bootmgfw") : "original bootmgfw",
                bytes(u"Z:\\EFI\\Microsoft\\Boot\\Bootmgfw.efi"));
      EXPECT_EQ(c.refreshed ? PackageEfiBytes("package bootmgr") : "original bootmgr",
                bytes(u"Z:\\EFI\\Microsoft\\Boot\\Bootmgr.efi"));
    }
  }
}

// Windows 7 on UEFI cannot start the entry with its own boot manager: without the package's, the
// install stops before it writes anything.
TEST(InstallWinPeWithRecord, AMissingPackageBootManagerStopsTheInstallOnWindows7Uefi) {
  BootMachine machine({.uefi = true, .major = 6, .minor = 1, .build = 7601});
  machine.Start();
  const size_t objects = machine.m().RegSubKeys(kObjects).size();
  std::remove(machine.m().HostPath(u"C:\\WINPE\\bootmgr.efi")->c_str());
  EXPECT_EQ(StepResult::WindowsError(Step::PackageOpen, win::ERROR_FILE_NOT_FOUND_),
            InstallWinPeWithRecord(machine.env, machine.inventory(), machine.bootLetter, u'C'));
  EXPECT_EQ(objects, machine.m().RegSubKeys(kObjects).size());
  EXPECT_EQ("original bootx64", machine.m().FileBytes(u"Z:\\EFI\\Boot\\Bootx64.EFI"));
  EXPECT_EQ("original bootmgfw", machine.m().FileBytes(u"Z:\\EFI\\Microsoft\\Boot\\Bootmgfw.efi"));
  EXPECT_EQ("original bootmgr", machine.m().FileBytes(u"Z:\\EFI\\Microsoft\\Boot\\Bootmgr.efi"));
}

// Windows 7 on UEFI needs the package's boot manager to start the entry: a refresh that fails
// (here the last swap) fails the install, and the store and the boot files are as before.
TEST(InstallWinPeWithRecord, AFailedRefreshFailsTheInstallAndChangesNothing) {
  for (bool reuse : {false, true}) {
    SCOPED_TRACE(reuse ? "reusing" : "new entry");
    BootMachine machine({.uefi = true, .major = 6, .minor = 1, .build = 7601});
    machine.Start();
    if (reuse) {
      ASSERT_TRUE(WriteEntryObjects(machine, u'C', /*record=*/true));
      machine.m().PutRegValue(ElementPath(kBootManagerObject, element::kBootSequence), u"Element",
                              win::REG_MULTI_SZ_, {0, 0});
    }
    const auto before = ReadStoreFile(machine.FlushedStore());
    ASSERT_TRUE(before);
    // Three moves keep the originals, three swap the copies in.
    machine.m().FailNthCall("MoveFileEx", 6, win::ERROR_ACCESS_DENIED_);
    EXPECT_EQ(StepResult::WindowsError(Step::EfiSwap, win::ERROR_ACCESS_DENIED_),
              InstallWinPeWithRecord(machine.env, machine.inventory(), machine.bootLetter, u'C'));
    const auto after = ReadStoreFile(machine.FlushedStore());
    ASSERT_TRUE(after);
    EXPECT_EQ("", StoreDifference(*before, *after));
    EXPECT_EQ("original bootmgfw",
              machine.m().FileBytes(u"Z:\\EFI\\Microsoft\\Boot\\Bootmgfw.efi"));
    EXPECT_EQ("original bootmgr", machine.m().FileBytes(u"Z:\\EFI\\Microsoft\\Boot\\Bootmgr.efi"));
  }
}

// The refresh is kept only once the install stands: a one-time boot that cannot be set after
// the boot managers were replaced puts the originals back, with the store.
TEST(InstallWinPeWithRecord, AnInstallFailingAfterTheRefreshPutsTheBootManagersBack) {
  BootMachine machine({.uefi = true, .major = 6, .minor = 1, .build = 7601, .bootEditor = false});
  machine.Start();
  const auto before = ReadStoreFile(machine.FlushedStore());
  ASSERT_TRUE(before);
  bool placed = false;
  const StepResult installed = InstallWinPeWithRecord(
      machine.env, machine.inventory(), machine.bootLetter, u'C', false,
      [&](const std::u16string&) {
        placed = true;
        EXPECT_EQ(PackageEfiBytes("package bootmgfw"),
                  machine.m().FileBytes(u"Z:\\EFI\\Microsoft\\Boot\\Bootmgfw.efi"));
        machine.m().FailNthCall("RegSetValueEx", 1, win::ERROR_ACCESS_DENIED_);
      });
  EXPECT_TRUE(placed);
  EXPECT_EQ(Step::BootEditorStart, installed.step()) << ToUtf8(installed.Text());
  const auto after = ReadStoreFile(machine.FlushedStore());
  ASSERT_TRUE(after);
  EXPECT_EQ("", StoreDifference(*before, *after));
  EXPECT_EQ("original bootx64", machine.m().FileBytes(u"Z:\\EFI\\Boot\\Bootx64.EFI"));
  EXPECT_EQ("original bootmgfw", machine.m().FileBytes(u"Z:\\EFI\\Microsoft\\Boot\\Bootmgfw.efi"));
  EXPECT_EQ("original bootmgr", machine.m().FileBytes(u"Z:\\EFI\\Microsoft\\Boot\\Bootmgr.efi"));
  EXPECT_FALSE(machine.m().FileBytes(u"Z:\\EFI\\Microsoft\\Boot\\Bootmgfw.efi.lwpold"));
}

// The store reaches its file before the boot manager files change and before the install answers:
// a power cut right after success keeps the next boot, and a flush that fails fails the install,
// which leaves the store and the boot manager files as they were.
TEST(InstallWinPeWithRecord, TheStoreIsFlushedBeforeTheBootFilesChangeAndBeforeSuccess) {
  const char16_t kBootmgfw[] = u"Z:\\EFI\\MicroSoft\\Boot\\Bootmgfw.efi";
  struct Case {
    const char* name;
    uint64_t failingFlush;  // 0: none
  } cases[] = {
      {"both flushes succeed", 0},
      {"the flush before the boot manager files fails", 1},
      {"the flush before success fails", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BootMachine machine({.uefi = true, .major = 6, .minor = 1, .build = 7601});
    machine.Start();
    SimMachine& m = machine.m();
    const std::vector<std::string> store = HiveLines(machine.FlushedStore());
    const std::optional<std::string> bootmgfw = m.FileBytes(kBootmgfw);
    if (c.failingFlush)
      m.FailNthCall("RegFlushKey", c.failingFlush, win::ERROR_ACCESS_DENIED_);
    const StepResult installed =
        InstallWinPeWithRecord(machine.env, machine.inventory(), u'Z', u'C');
    m.PowerCut();
    if (!c.failingFlush) {
      ASSERT_TRUE(installed) << ToUtf8(installed.Text());
      std::optional<std::u16string> entry = FindWinPeEntry(machine.inventory());
      ASSERT_TRUE(entry);
      auto next = m.RegValue(ElementPath(kBootManagerObject, element::kBootSequence), u"Element");
      ASSERT_TRUE(next);
      EXPECT_EQ(MultiStringBytes({*entry}), next->data);
      EXPECT_NE(bootmgfw, m.FileBytes(kBootmgfw));
      continue;
    }
    EXPECT_EQ(Step::StoreFlush, installed.step());
    EXPECT_EQ(store, HiveLines(machine.FlushedStore()));
    EXPECT_EQ(bootmgfw, m.FileBytes(kBootmgfw));
  }
}

}  // namespace
}  // namespace lwp
