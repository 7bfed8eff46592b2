/*
 * Checks how a WinPE boot entry is written into the boot store, recognised again and found, all on
 * a simulated machine. WriteKnownEntry and InstallKnownEntry queue two fixed GUIDs before the
 * writer runs, so a test knows the names of the options object and the loader in advance. Results
 * are then read either from the flushed store file or from the simulated registry under the
 * BCD00000000 hive. The two table tests build a new BootMachine for each row, so neither an
 * injected error nor a damaged element carries over to the next.
 */
#include "boot/winpe_entry.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>

#include "boot/bcd_store.h"
#include "boot/recorded_install.h"
#include "disk/disk_inventory.h"
#include "system/registry.h"
#include "tests/boot/boot_machine.h"
#include "tests/support/bcd_store_file.h"
#include "tests/support/store_reader.h"
#include "text/guid_text.h"
#include "text/utf16_bytes.h"
#include "text/wide.h"

namespace lwp {
namespace {

const std::u16string kOrder = ElementPath(kBootManagerObject, element::kDisplayOrder);

// Lowest byte first whatever the host's byte order: 158 (0x9E) becomes 9E 00 00 00.
std::vector<uint8_t> Le32(uint32_t v) {
  return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

// The RAM disk device element as the boot manager expects it, spelt out field by field.
std::vector<uint8_t> ExpectedRamdiskElement(const Guid& options, const SimDisk& disk,
                                            uint32_t partition) {
  std::vector<uint8_t> e;
  auto add = [&e](const std::vector<uint8_t>& bytes) {
    e.insert(e.end(), bytes.begin(), bytes.end());
  };
  uint8_t guid[16];
  options.ToBytes(guid);
  add(std::vector<uint8_t>(guid, guid + 16));
  // Thirteen values of four bytes make 52, so after the 16-byte GUID the locator begins at 68
  // (0x44). The offsets used by the tests below count from there: 0x54, 0x68 and 0x6C are 0x10,
  // 0x24 and 0x28 into the locator.
  for (uint32_t v : {0u, 1u, 158u, 0u, 3u, 0u, 0u, 138u, 0u, 5u, 1u, 118u, 5u}) add(Le32(v));
  std::vector<uint8_t> locator = PartitionDeviceElement(disk, partition);  // 16 zero + locator
  // The options GUID already fills the first 16 bytes here, so the zero bytes in that place are
  // skipped. The locator's 72 bytes end at 140 (0x8C), where the image path starts.
  add(std::vector<uint8_t>(locator.begin() + 16, locator.end()));
  // Sixteen characters and the terminator make 34 bytes, which brings the element to 174.
  add(Utf16Bytes(u"\\WINPE\\WINPE.WIM"));
  return e;
}

struct Written {
  std::u16string options, loader;
};

// Writes the entry with known GUIDs, options object TestGuid(201) and loader TestGuid(202),
// through the install's store writer alone.
Written WriteKnownEntry(BootMachine& machine, char16_t ramdisk = u'C') {
  // GUIDs are handed out in the order queued: the writer takes the first for the options object
  // and the second for the loader. If the writer asked for them the other way round, both returned
  // names would point at the wrong object.
  machine.m().QueueGuid(TestGuid(201));
  machine.m().QueueGuid(TestGuid(202));
  EXPECT_TRUE(WriteEntryObjects(machine, ramdisk));
  return {GuidText(TestGuid(201)), GuidText(TestGuid(202))};
}

// The same entry installed as both installs do: the writer, the record, the next start.
Written InstallKnownEntry(BootMachine& machine) {
  machine.m().QueueGuid(TestGuid(201));
  machine.m().QueueGuid(TestGuid(202));
  EXPECT_TRUE(InstallWinPeWithRecord(machine.env, machine.inventory(), machine.bootLetter, u'C'));
  return {GuidText(TestGuid(201)), GuidText(TestGuid(202))};
}

TEST(WinPeEntryWriter, WritesBothObjectsByteForByteOnGptAndMbr) {
  for (bool uefi : {true, false}) {
    SCOPED_TRACE(uefi ? "GPT" : "MBR");
    BootMachine machine({.uefi = uefi});
    machine.Start();
    // Taken before the install, which appends its loader to this list; the expected order below is
    // built from it.
    auto before = machine.m().RegValue(kOrder, u"Element");
    Written w = InstallKnownEntry(machine);

    auto store = ReadStoreFile(machine.FlushedStore());
    ASSERT_TRUE(store);
    const StoreObject* options = store->Object(w.options);
    const StoreObject* loader = store->Object(w.loader);
    ASSERT_TRUE(options && loader);

    EXPECT_EQ(0x30000000u, options->type);
    ASSERT_EQ(3u, options->elements.size());
    EXPECT_EQ(win::REG_SZ_, options->elements.at("12000004").type);
    EXPECT_EQ(Utf16Bytes(u"Brackwell-WinPE"), options->elements.at("12000004").data);
    EXPECT_EQ(win::REG_BINARY_, options->elements.at("31000003").type);
    EXPECT_EQ(PartitionDeviceElement(machine.disk, machine.windowsPartition),
              options->elements.at("31000003").data);
    EXPECT_EQ(Utf16Bytes(u"\\WINPE\\BOOT.SDI"), options->elements.at("32000004").data);

    EXPECT_EQ(0x10200003u, loader->type);
    // Seven is the two device elements, the description, the system root and the three one-byte
    // flags checked below. The exact count is what catches an additional element.
    ASSERT_EQ(7u, loader->elements.size());  // no application path
    auto ramdisk = ExpectedRamdiskElement(TestGuid(201), machine.disk, machine.windowsPartition);
    ASSERT_EQ(174u, ramdisk.size());
    for (const char* device : {"11000001", "21000001"}) {
      EXPECT_EQ(win::REG_BINARY_, loader->elements.at(device).type);
      EXPECT_EQ(ramdisk, loader->elements.at(device).data) << device;
      // Byte 0x68, which is 0x24 into the locator, tells the partition styles apart: 0 for GPT, 1
      // for MBR.
      EXPECT_EQ(uefi ? 0 : 1, loader->elements.at(device).data[0x68]);
    }
    EXPECT_EQ(Utf16Bytes(u"Brackwell-WinPE"), loader->elements.at("12000004").data);
    EXPECT_EQ(Utf16Bytes(u"\\Windows"), loader->elements.at("22000002").data);
    // Eight characters plus the terminator, two bytes each, give 18: the terminator must be stored
    // too.
    EXPECT_EQ(18u, loader->elements.at("22000002").data.size());
    EXPECT_EQ(std::vector<uint8_t>{1}, loader->elements.at("26000010").data);
    EXPECT_EQ(std::vector<uint8_t>{1}, loader->elements.at("26000022").data);
    EXPECT_EQ(std::vector<uint8_t>{0}, loader->elements.at("260000b0").data);
    EXPECT_EQ(win::REG_BINARY_, loader->elements.at("260000b0").type);
    EXPECT_FALSE(loader->elements.count("250000c2"));

    // The boot manager: the loader last in the display order, the one-time boot, 3 seconds,
    // the legacy menu on the entries listed before.
    const StoreObject* manager = store->Object(kBootManagerObject);
    std::vector<std::u16string> order = MultiStringsOfBytes(before->data);
    for (const std::u16string& listed : order) {
      ASSERT_TRUE(store->Object(listed));
      EXPECT_EQ(std::vector<uint8_t>(8, 0), store->Object(listed)->elements.at("250000c2").data);
    }
    order.push_back(w.loader);
    EXPECT_EQ(MultiStringBytes(order), manager->elements.at("24000001").data);
    EXPECT_EQ(MultiStringBytes({w.loader}), manager->elements.at("24000002").data);
    // The integer takes eight bytes, lowest first, so 3 is a 03 followed by seven zeros.
    EXPECT_EQ((std::vector<uint8_t>{3, 0, 0, 0, 0, 0, 0, 0}),
              manager->elements.at("25000004").data);
    auto defaultEntry =
        before.has_value() ? manager->elements.find("23000003") : manager->elements.end();
    if (defaultEntry != manager->elements.end()) {  // not made the default
      EXPECT_NE(w.loader, defaultEntry->second.Text());
    }

    // What the writer stored must also pass the checks that decide whether an install can reuse an
    // entry.
    EXPECT_TRUE(IsWinPeEntry(machine.inventory(), w.loader));
    EXPECT_EQ(std::optional<std::u16string>(w.loader), FindWinPeEntry(machine.inventory()));
  }
}

TEST(WinPeEntryWriter, AnMbrPartitionAtOneMebibyteIsNamedByItsOffset) {
  BootMachine machine({.uefi = false});
  machine.Start();
  // The System Reserved partition starts at 1 MiB; use it as the RAM disk partition.
  Written w = WriteKnownEntry(machine, machine.bootLetter);
  auto element =
      machine.m().RegValue(ElementPath(w.loader, element::kApplicationDevice), u"Element");
  ASSERT_TRUE(element);
  // 1 MiB is 0x00100000, stored lowest byte first as 00 00 10 00 and padded to 16 bytes. An MBR
  // partition has no GUID of its own, so its start offset fills this field.
  const uint8_t expected[16] = {0x00, 0x00, 0x10, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(expected, element->data.data() + 0x54, 16));
  // The disk signature is four bytes; the initialiser sets the other twelve to zero, and the
  // comparison covers them as well.
  const uint8_t signature[16] = {0xBB, 0x6B, 0xBA, 0xDD};
  EXPECT_EQ(0, std::memcmp(signature, element->data.data() + 0x6C, 16));
  auto sdi = machine.m().RegValue(ElementPath(w.options, element::kSdiDevice), u"Element");
  // The same field in the plain partition element: 16 leading bytes plus 0x10 into the locator
  // give 0x20, where the RAM disk element has it at 0x44 + 0x10 = 0x54.
  EXPECT_EQ(0, std::memcmp(expected, sdi->data.data() + 0x20, 16));
}

TEST(WinPeEntryWriter, WithoutADisplayOrderTheEntryStillBecomesTheNextBoot) {
  BootMachine machine({.storeMounted = false});
  // The element is removed from the hive file itself, so the machine is made with its store
  // unmounted and the hive is loaded only after the edit.
  DeleteStoreElement(machine.StoreHostFile(), kBootManagerObject, u"24000001");
  ASSERT_EQ(0u, machine.m().MountHive(u"BCD00000000", machine.storePath));
  machine.Start();
  Written w = InstallKnownEntry(machine);
  EXPECT_FALSE(machine.m().RegKeyExists(kOrder));
  // The fixture loader keeps its own menu policy (1): nothing listed, nothing changed.
  EXPECT_EQ((std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0}),
            machine.m().RegValue(ElementPath(kUefiFixtureLoader, u"250000C2"), u"Element")->data);
  EXPECT_EQ(MultiStringBytes({w.loader}),
            machine.m()
                .RegValue(ElementPath(kBootManagerObject, element::kBootSequence), u"Element")
                ->data);
}

TEST(WinPeEntryWriter, ListedObjectsThatDoNotExistGetNoKeyAndALongListIsLeftAlone) {
  BootMachine machine;
  machine.Start();
  // One object that exists, followed by 111 names without an object. A GUID's text is 38
  // characters and a terminator, 78 bytes, so the 112 names and the closing terminator come to
  // 8738 bytes.
  std::vector<std::u16string> order = {kUefiFixtureLoader, GuidText(TestGuid(50))};
  for (uint32_t i = 0; i < 110; ++i) order.push_back(GuidText(TestGuid(60 + i)));  // > 8 KiB
  std::vector<uint8_t> stored = MultiStringBytes(order);
  // 78 is what one more entry would add: the list with the new loader in it would pass 8192 bytes.
  ASSERT_GT(stored.size() + 78, 8192u);
  machine.m().PutRegValue(kOrder, u"Element", win::REG_MULTI_SZ_, stored);

  Written w = WriteKnownEntry(machine);
  EXPECT_FALSE(machine.m().RegKeyExists(u"BCD00000000\\Objects\\" + GuidText(TestGuid(50))));
  EXPECT_EQ(std::vector<uint8_t>(8, 0),
            machine.m().RegValue(ElementPath(kUefiFixtureLoader, u"250000C2"), u"Element")->data);
  // The list stays the same byte for byte, so the new loader is not in it. The next check shows
  // that it is still found, through the enumeration of the objects.
  EXPECT_EQ(stored, machine.m().RegValue(kOrder, u"Element")->data);
  EXPECT_EQ(std::optional<std::u16string>(w.loader), FindWinPeEntry(machine.inventory()));
}

TEST(WinPeEntryWriter, RefusesBeforeWritingAnythingWhenNoPartitionCarriesTheRamDiskLetter) {
  BootMachine machine;
  machine.m().AddDriveLetter({u'E', win::DRIVE_CDROM_});  // a drive, but no partition of a disk
  machine.Start();
  auto objects = machine.m().RegSubKeys(u"BCD00000000\\Objects");
  EXPECT_FALSE(WriteEntryObjects(machine, u'E'));
  EXPECT_FALSE(WriteEntryObjects(machine, u'Q'));  // no such drive at all
  EXPECT_EQ(objects, machine.m().RegSubKeys(u"BCD00000000\\Objects"));
}

// Every refusal names the step it stopped at and the Windows error behind it.
TEST(WinPeEntryWriter, AFailureNamesItsStep) {
  struct Case {
    const char* what;
    bool storeMounted = true;
    // Null injects no error; such a row is refused because of its drive letter alone.
    const char* failingCall = nullptr;
    char16_t ramdisk = u'C';
    StepResult expected;
  } cases[] = {
      {.what = "no RAM disk drive",
       .ramdisk = u'Q',
       .expected = StepResult::WindowsError(Step::EntryDrives, win::ERROR_PATH_NOT_FOUND_)},
      {.what = "a drive that is no partition",
       .ramdisk = u'E',
       .expected = StepResult::Failed(Step::EntryPartition)},
      {.what = "store file refused",
       .storeMounted = false,
       .failingCall = "RegLoadKey",
       .expected = StepResult::WindowsError(Step::StoreMount, win::ERROR_SHARING_VIOLATION_)},
      {.what = "keys refused",
       .failingCall = "RegCreateKeyEx",
       .expected = StepResult::WindowsError(Step::EntryOptionsObject, win::ERROR_ACCESS_DENIED_)},
      {.what = "values refused",
       .failingCall = "RegSetValueEx",
       .expected = StepResult::WindowsError(Step::EntryOptionsObject, win::ERROR_ACCESS_DENIED_)},
  };
  for (const Case& c : cases) {
    BootMachine machine({.storeMounted = c.storeMounted});
    machine.m().AddDriveLetter({u'E', win::DRIVE_CDROM_});
    machine.Start(/*scan=*/c.storeMounted);  // the start-up scan would mount the store
    // Armed only after the start, so that the failure meets the writer's calls and not those of
    // the start-up. The injected code is taken from the expected result, which means the writer
    // must report exactly the error it was given.
    if (c.failingCall) {
      machine.m().FailCall(c.failingCall, c.expected.code());
    }
    EXPECT_EQ(c.expected, WriteEntryObjects(machine, c.ramdisk)) << c.what;
  }
}

// The boot manager finds the RAM disk's SDI file only through the options' SDI device: when
// that write is refused, the writer stops before any loader names those options, and the next
// boot stays as it was.
TEST(WinPeEntryWriter, ARefusedSdiDeviceStopsTheWriter) {
  BootMachine machine;
  machine.Start();
  const auto sequenceBefore =
      machine.m().RegValue(ElementPath(kBootManagerObject, element::kBootSequence), u"Element");
  // The options object's values in order: its type, its description, its SDI device.
  machine.m().FailNthCall("RegSetValueEx", 3, win::ERROR_ACCESS_DENIED_);
  EXPECT_EQ(StepResult::WindowsError(Step::EntryOptionsObject, win::ERROR_ACCESS_DENIED_),
            WriteEntryObjects(machine));
  std::vector<SimCall> writes = machine.m().CallsNamed("RegSetValueEx");
  // Three writes in all, the refused one included: the writer gave up at once and did not reach
  // the loader's values.
  ASSERT_EQ(3u, writes.size());
  // Makes sure the third write really was the SDI device. If the writer's order changed, the
  // injected error would hit another value and the test would prove something else.
  EXPECT_NE(std::string::npos, writes[2].args.at(0).find("\\Elements\\31000003"));
  auto sequence =
      machine.m().RegValue(ElementPath(kBootManagerObject, element::kBootSequence), u"Element");
  EXPECT_EQ(sequenceBefore.has_value(), sequence.has_value());
  if (sequence && sequenceBefore) {
    EXPECT_EQ(sequenceBefore->data, sequence->data);
  }
}

TEST(WinPeEntryWriter, MountsTheBootPartitionsStoreWhenNoneIsMounted) {
  BootMachine machine({.storeMounted = false});
  // Without the scan nothing has loaded the hive yet, which leaves the mounting to the writer.
  machine.Start(false);
  EXPECT_FALSE(IsStoreMounted());
  Written w = WriteKnownEntry(machine);
  EXPECT_TRUE(IsStoreMounted());
  auto store = ReadStoreFile(machine.FlushedStore());
  ASSERT_TRUE(store);
  EXPECT_TRUE(store->Object(w.loader));
  EXPECT_EQ("NewStoreRoot", store->rootName);
}

TEST(IsWinPeEntry, RejectsEntriesThatCannotBootOrAreNotOurs) {
  // Usable: reused by an install. WholeInStore: the store holds it whole, but the disks do not
  // have what it boots. Broken: not even the store holds it whole.
  enum class Verdict { Usable, WholeInStore, Broken };
  struct Case {
    const char* what;
    Verdict verdict;
    std::function<void(BootMachine&, const Written&)> change;
  };
  using enum Verdict;
  auto put = [](BootMachine& m, const std::u16string& guid, const char16_t* element, uint32_t type,
                std::vector<uint8_t> data) {
    m.m().PutRegValue(ElementPath(guid, element), u"Element", type, data);
  };
  auto device = [](BootMachine& m, const Written& w) {
    return m.m().RegValue(ElementPath(w.loader, element::kApplicationDevice), u"Element")->data;
  };
  // A device changed as a whole entry would carry it: in both device elements, and with the
  // SDI file on the partition the image is on.
  auto putDevice = [&](BootMachine& m, const Written& w, const std::vector<uint8_t>& d) {
    put(m, w.loader, u"11000001", win::REG_BINARY_, d);
    put(m, w.loader, u"21000001", win::REG_BINARY_, d);
    // Only a full-length element has a locator to copy: 72 bytes from 0x44 behind 16 zero bytes
    // give the 88-byte partition element that the options hold. For any other length the options
    // stay as written, so the loader's device alone must lead to the rejection.
    if (d.size() == 174) {
      std::vector<uint8_t> sdi(16, 0);
      sdi.insert(sdi.end(), d.begin() + 0x44, d.begin() + 0x44 + 72);
      put(m, w.options, u"31000003", win::REG_BINARY_, sdi);
    }
  };
  const Case cases[] = {
      {"untouched", Usable, [](BootMachine&, const Written&) {}},
      {"description in other case", Usable,
       [&](BootMachine& m, const Written& w) {
         put(m, w.loader, u"12000004", win::REG_SZ_, Utf16Bytes(u"BRACKWELL-winpe"));
       }},
      {"system root in other case", Usable,
       [&](BootMachine& m, const Written& w) {
         put(m, w.loader, u"22000002", win::REG_SZ_, Utf16Bytes(u"\\WINDOWS"));
       }},
      {"SDI path in other case", Usable,
       [&](BootMachine& m, const Written& w) {
         put(m, w.options, u"32000004", win::REG_SZ_, Utf16Bytes(u"\\winpe\\boot.sdi"));
       }},
      {"image deleted", WholeInStore,
       [](BootMachine& m, const Written&) {
         std::string host = *m.m().HostPath(u"C:\\WINPE\\WINPE.WIM");
         std::remove(host.c_str());
       }},
      {"MBR flag on a GPT disk", WholeInStore,
       [&](BootMachine& m, const Written& w) {
         auto d = device(m, w);
         d[0x68] = 1;
         putDevice(m, w, d);
       }},
      {"unknown disk", WholeInStore,
       [&](BootMachine& m, const Written& w) {
         auto d = device(m, w);
         d[0x6C] ^= 0xFF;
         putDevice(m, w, d);
       }},
      {"unknown partition", WholeInStore,
       [&](BootMachine& m, const Written& w) {
         auto d = device(m, w);
         // First byte of the partition's identity, the field that holds the offset on an MBR disk.
         // Disk and partition are altered in separate cases, so that each lookup is tested by
         // itself.
         d[0x54] ^= 0xFF;
         putDevice(m, w, d);
       }},
      {"other description", Broken,
       [&](BootMachine& m, const Written& w) {
         put(m, w.loader, u"12000004", win::REG_SZ_, Utf16Bytes(u"Brackwell-WinPE2"));
       }},
      {"device one byte short", Broken,
       [&](BootMachine& m, const Written& w) {
         auto d = device(m, w);
         d.pop_back();
         putDevice(m, w, d);
       }},
      {"device cut to a partition element", Broken,
       [&](BootMachine& m, const Written& w) {
         // 88 bytes: a well-formed element for a partition, but without the RAM disk part and the
         // image path.
         putDevice(m, w, PartitionDeviceElement(m.disk, m.windowsPartition));
       }},
      {"image path in other case", Broken,
       [&](BootMachine& m, const Written& w) {
         auto d = device(m, w);
         std::vector<uint8_t> lower = Utf16Bytes(u"\\winpe\\winpe.wim");
         // Overwrites the 34 path bytes from 0x8C to the end, so the length stays 174. Unlike the
         // description, the system root and the SDI path above, the path inside the device must
         // match in letter case too.
         std::copy(lower.begin(), lower.end(), d.begin() + 0x8C);
         putDevice(m, w, d);
       }},
      {"os device missing", Broken,
       [](BootMachine& m, const Written& w) {
         // Missing here means an empty value: the element's key is still there.
         m.m().PutRegValue(ElementPath(w.loader, u"21000001"), u"Element", win::REG_BINARY_, {});
       }},
      {"os device naming other options", Broken,
       [&](BootMachine& m, const Written& w) {
         auto d = device(m, w);
         // Flips one bit of the options GUID at the front, in the OS device only, so that the two
         // device elements disagree.
         d[0] ^= 1;
         put(m, w.loader, u"21000001", win::REG_BINARY_, d);
       }},
      {"type in eight bytes", Broken,
       [](BootMachine& m, const Written& w) {
         // The first four bytes are the right type, 0x10200003 with the lowest byte first; only
         // the length is wrong. The value must not be accepted on the strength of its first half.
         m.m().PutRegValue(DescriptionPath(w.loader), u"Type", win::REG_DWORD_,
                           {3, 0, 0x20, 0x10, 0, 0, 0, 0});
       }},
      {"other system root", Broken,
       [&](BootMachine& m, const Written& w) {
         // One trailing backslash is enough: letter case is ignored, but the text must otherwise
         // match.
         put(m, w.loader, u"22000002", win::REG_SZ_, Utf16Bytes(u"\\Windows\\"));
       }},
      {"WinPE mode off", Broken,
       [&](BootMachine& m, const Written& w) {
         put(m, w.loader, u"26000022", win::REG_BINARY_, {0});
       }},
      // A loader is whole only with its RAM disk options: a removal cut short deletes those
      // first, and someone may have changed them.
      {"options object deleted", Broken,
       [](BootMachine& m, const Written& w) {
         // A failed ASSERT in here leaves only this lambda, not the test, so the checks after the
         // change would still run for the case.
         ASSERT_TRUE(m.m().RemoveRegKey(ObjectPath(w.options)));
       }},
      {"options object without elements", Broken,
       [](BootMachine& m, const Written& w) {
         ASSERT_TRUE(m.m().RemoveRegKey(ElementsPath(w.options)));
       }},
      {"options of another type", Broken,
       [](BootMachine& m, const Written& w) {
         m.m().PutRegDword(DescriptionPath(w.options), u"Type", kWindowsBootLoaderType);
       }},
      {"other SDI path", Broken,
       [&](BootMachine& m, const Written& w) {
         put(m, w.options, u"32000004", win::REG_SZ_, Utf16Bytes(u"\\WINPE\\OTHER.SDI"));
       }},
      {"SDI on another partition", Broken,
       [&](BootMachine& m, const Written& w) {
         // A well-formed element for a partition that exists; it is rejected because the image
         // lies on another one.
         put(m, w.options, u"31000003", win::REG_BINARY_,
             PartitionDeviceElement(m.disk, m.bootPartition));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BootMachine machine;
    machine.Start();
    Written w = WriteKnownEntry(machine);
    c.change(machine, w);
    // IsWinPeEntry and IsWholeWinPeLoader together separate the verdicts: Usable expects true and
    // true, WholeInStore false and true, Broken false and false.
    EXPECT_EQ(c.verdict == Usable, IsWinPeEntry(machine.inventory(), w.loader));
    EXPECT_EQ(c.verdict == Usable, FindWinPeEntry(machine.inventory()).has_value());
    EXPECT_EQ(c.verdict != Broken, IsWholeWinPeLoader(w.loader));
  }
}

TEST(FindWinPeEntry, PrefersTheDisplayOrderAndMatchesGuidsInAnyCase) {
  BootMachine machine;
  machine.Start();
  // The list as it was before either entry. Writing them adds their loaders to it, and putting
  // this back later unlists both.
  auto fixtureOrder = machine.m().RegValue(kOrder, u"Element")->data;
  // Entry A sorts last among the object keys, entry B first.
  machine.m().QueueGuid(TestGuid(300));
  // Second in the queue, so this becomes the loader's name; the one before it goes to the options
  // object.
  machine.m().QueueGuid(*ParseGuidText(u"{FFFFFFFF-0000-0000-0000-000000000001}"));
  ASSERT_TRUE(WriteEntryObjects(machine));
  machine.m().QueueGuid(TestGuid(301));
  machine.m().QueueGuid(*ParseGuidText(u"{00000000-0000-0000-0000-000000000002}"));
  ASSERT_TRUE(WriteEntryObjects(machine));
  const std::u16string a = u"{ffffffff-0000-0000-0000-000000000001}";  // as listed, lower case
  const std::u16string b = u"{00000000-0000-0000-0000-000000000002}";

  machine.m().PutRegValue(kOrder, u"Element", win::REG_MULTI_SZ_,
                          MultiStringBytes({kUefiFixtureLoader, a}));
  // Entry B comes first among the keys, yet A is returned, in the spelling of the list: a listed
  // entry wins over the enumeration.
  EXPECT_EQ(std::optional<std::u16string>(a), FindWinPeEntry(machine.inventory()));
  // Only the enumeration finds them: the first key in order wins.
  machine.m().PutRegValue(kOrder, u"Element", win::REG_MULTI_SZ_, fixtureOrder);
  auto found = FindWinPeEntry(machine.inventory());
  ASSERT_TRUE(found);
  EXPECT_EQ(0, CompareIgnoreCase(found->c_str(), b.c_str()));
}

TEST(FindWinPeEntry, NothingWithoutAMountedStore) {
  BootMachine machine({.storeMounted = false});
  machine.Start(false);
  EXPECT_FALSE(FindWinPeEntry(machine.inventory()));
  EXPECT_FALSE(IsWinPeEntry(machine.inventory(), kUefiFixtureLoader));
}

}  // namespace
}  // namespace lwp
