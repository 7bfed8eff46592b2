/*
 * Tests how the start-up scan treats the system store, the record of a WinPE entry and the marking
 * of Windows partitions. The tests outside WinPE use BootMachine, change the mounted store through
 * the registry and check what is left. Those inside WinPE use WinPeMachine, whose disks each carry
 * a store file and two Windows installations, so a marked partition number shows whether the store
 * or the fallback decided. Stores are edited as host files before the code under test reads them,
 * and the scan mark is shared between repeated scans of one machine.
 */
#include "boot/boot_scan.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "boot/bcd_store.h"
#include "boot/winpe_entry.h"
#include "disk/disk_inventory.h"
#include "system/path_table.h"
#include "system/system_environment.h"
#include "tests/boot/boot_machine.h"
#include "tests/support/bcd_store_file.h"
#include "tests/support/machine.h"
#include "text/format.h"
#include "text/guid_text.h"

namespace lwp {
namespace {

// Works while the store is loaded under this name; the record is a subkey of the loader's own
// object.
std::u16string RecordPath(const std::u16string& loader) {
  return u"BCD00000000\\Objects\\" + loader + u"\\Brackwell";
}

// The partition identifier of a simulated partition in the record's text form.
std::u16string RecordText(const SimDisk& disk, uint32_t partition) {
  // FromBytes gets a bare pointer, so the identifier must hold a GUID's full 16 bytes. MBR
  // partitions pass through here as well.
  std::vector<uint8_t> id = PartitionIdentifier(disk, partition);
  return GuidText(Guid::FromBytes(id.data()));
}

// One record to plant and its expected fate: answer is the drive letter CheckInstallRecord should
// return, 0 for none, and valuesKept tells whether both values survive.
struct RecordCase {
  const char* what;
  uint32_t diskNumber;
  bool ownPartition;  // else a partition identifier no disk has
  // Overrides ownPartition, because the text is replaced after it has been chosen.
  bool garbledText;
  char16_t answer;
  bool valuesKept;
};

TEST(CheckInstallRecord, KeepsARecordThatFindsItsPartitionAndCleansOneThatDoesNot) {
  // Both the disk number and the identifier must fit: disk 7 with the right identifier still gives
  // 0 and loses its values. Unreadable text also gives 0, but its values stay.
  const RecordCase cases[] = {
      {"its own partition", 0, true, false, u'C', true},
      {"a partition that is gone", 0, false, false, 0, false},
      {"a disk that is not there", 7, true, false, 0, false},
      {"text that is no GUID", 0, true, true, 0, true},
  };
  for (bool uefi : {true, false}) {
    for (const RecordCase& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (uefi ? " (GPT)" : " (MBR)"));
      BootMachine machine({.uefi = uefi});
      // The scan is held back because the entry doesn't exist yet, and a second scan with the same
      // mark would do nothing.
      machine.Start(false);
      // GUIDs are handed out in queue order, and the second one, 602, becomes the loader's.
      machine.m().QueueGuid(TestGuid(601));
      machine.m().QueueGuid(TestGuid(602));
      ASSERT_TRUE(WriteEntryObjects(machine));
      const std::u16string loader = GuidText(TestGuid(602));
      // TestGuid(77) matches none of the machine's identifiers, which use 1, 11 to 13, 100 and
      // 101.
      std::u16string text = c.ownPartition ? RecordText(machine.disk, machine.windowsPartition)
                                           : GuidText(TestGuid(77));
      if (c.garbledText)
        text = u"not a guid";
      // Written by hand, since WriteEntryObjects was called without a record.
      machine.m().PutRegDword(RecordPath(loader), u"WDNUMBER", c.diskNumber);
      machine.m().PutRegString(RecordPath(loader), u"WDGUID", text);

      // The start-up scan checks the record of the entry it finds.
      StartupBootScan(machine.env, machine.inventory(), machine.scanMark);
      EXPECT_EQ(c.answer, CheckInstallRecord(machine.inventory(), loader));
      // Cleaning removes the values but leaves the key itself in place.
      EXPECT_TRUE(machine.m().RegKeyExists(RecordPath(loader)));
      EXPECT_EQ(c.valuesKept, machine.m().RegValue(RecordPath(loader), u"WDGUID").has_value());
      EXPECT_EQ(c.valuesKept, machine.m().RegValue(RecordPath(loader), u"WDNUMBER").has_value());
      EXPECT_TRUE(IsWinPeEntry(machine.inventory(), loader));  // the entry itself is never touched
    }
  }
}

TEST(CheckInstallRecord, AnEntryWithoutARecordChangesNothing) {
  BootMachine machine;
  machine.Start();
  ASSERT_TRUE(WriteEntryObjects(machine));
  auto loader = FindWinPeEntry(machine.inventory());
  auto before = machine.m().RegSubKeys(u"BCD00000000\\Objects\\" + *loader);
  EXPECT_EQ(0, CheckInstallRecord(machine.inventory(), *loader));
  EXPECT_EQ(before, machine.m().RegSubKeys(u"BCD00000000\\Objects\\" + *loader));
  // The count covers the machine's whole run, so the scan in Start may not have deleted a value
  // either.
  EXPECT_EQ(0u, machine.m().CountCalls("RegDeleteValue"));
}

// The store starts unmounted, so the first scan has to load it. The second scan must add no load,
// and no unload may happen at all.
TEST(StartupBootScan, MountsTheSystemStoreOnceAndKeepsIt) {
  BootMachine machine({.storeMounted = false});
  machine.Start();
  EXPECT_TRUE(IsStoreMounted());
  size_t loads = machine.m().CountCalls("RegLoadKey");
  StartupBootScan(machine.env, machine.inventory(),
                  machine.scanMark);  // asked again by the workflow: nothing happens
  EXPECT_EQ(loads, machine.m().CountCalls("RegLoadKey"));
  EXPECT_EQ(0u, machine.m().CountCalls("RegUnLoadKey"));
}

// Inside WinPE: X: is the RAM disk, the installed systems sit on GPT disks of their own.
class WinPeMachine {
 public:
  // The default loader target is partition 4, the second installation. A scan that ignored the
  // store and took the first one would mark 3 and be noticed.
  struct DiskSpec {
    std::string store = "uefi-system.BCD";
    uint32_t storeBoots = 4;  // the loader's partition; 0 leaves the fixture's device
    bool bitLocker = false;   // the EFI system partition's boot sector is marked
  };
  // Takes at most two disks, as there are just two rows of drive letters.
  explicit WinPeMachine(std::vector<DiskSpec> disks) {
    m.SetFirmwareUefi(true);
    m.SetSystemRoot(u"X:\\windows");
    m.SetVersion(10, 0, 19041);
    SimVolume ramdisk;
    ramdisk.guid = TestGuid(900);
    ramdisk.letter = u'X';
    ramdisk.driveType = win::DRIVE_RAMDISK_;
    m.AddVolume(ramdisk);
    // Together with the system root on X:, this is what StartEnvironment has to recognise as
    // WinPE; the first scan test asserts that it does.
    m.PutRegMultiString(u"SYSTEM\\CurrentControlSet\\Control", u"SystemStartOptions",
                        {u"MININT", u"REDIRECT"});
    const char16_t letters[][2] = {{u'C', u'D'}, {u'E', u'F'}};
    for (uint32_t n = 0; n < disks.size(); ++n) AddDisk(n, disks[n], letters[n]);
  }
  // Drops the inventory while the simulated platform is still installed.
  ~WinPeMachine() { inventory_.reset(); }

  // The inventory of this machine's run, built on first use.
  DiskInventory& inventory() {
    if (!inventory_)
      inventory_ = DiskInventory::Build();
    return *inventory_;
  }

  // Numbers derived from n keep the disks apart. Disk 1 gets partition identifiers 720 to 723,
  // volume 810 for its EFI partition and volumes 811 and 812 for Windows.
  void AddDisk(uint32_t n, const DiskSpec& shape, const char16_t (&letters)[2]) {
    SimDisk disk;
    disk.number = n;
    disk.size = 500ull << 30;
    disk.style = win::PARTITION_STYLE_GPT_;
    disk.gptDiskId = TestGuid(700 + n);
    disk.vendor = "SAMSUNG";
    const int64_t mib = 1 << 20;
    SimPartition esp;
    esp.number = 1, esp.offset = mib, esp.length = 100 * mib, esp.fileSystem = "FAT32";
    esp.gptType = *ParseGuidText(u"{C12A7328-F81F-11D2-BA4B-00A0C93EC93B}");
    esp.gptId = TestGuid(710 + 10 * n);
    // This is the signature BitLocker puts in the boot sector of an encrypted volume.
    if (shape.bitLocker)
      esp.oemName = "-FVE-FS-";
    SimPartition msr;
    msr.number = 2, msr.offset = 101 * mib, msr.length = 16 * mib;
    msr.gptId = TestGuid(711 + 10 * n);
    SimPartition first, second;
    first.number = 3, first.offset = 117 * mib, first.length = 100ll << 30;
    first.gptId = TestGuid(712 + 10 * n), first.fileSystem = "NTFS";
    second.number = 4, second.offset = first.offset + first.length, second.length = 100ll << 30;
    second.gptId = TestGuid(713 + 10 * n), second.fileSystem = "NTFS";
    disk.partitions = {esp, msr, first, second};
    m.AddDisk(disk);
    // Kept so that tests can build device elements from the same identifiers.
    disks_.push_back(disk);

    SimVolume espVolume;
    espVolume.guid = TestGuid(800 + 10 * n);
    espVolume.extents = {{n, 1}};
    espVolume.fileSystem = u"FAT32";
    m.AddVolume(espVolume);
    // Partitions 3 and 4 get the same Windows files, so the files alone can't tell which one the
    // store boots.
    for (uint32_t i = 0; i < 2; ++i) {
      SimVolume windows;
      windows.guid = TestGuid(801 + 10 * n + i);
      windows.extents = {{n, 3 + i}};
      windows.letter = letters[i];
      m.AddVolume(windows);
      PutWindowsFiles(m, letters[i], 10, 0, 19041);
    }
    std::u16string text = GuidText(espVolume.guid);
    // Adding 32 turns an ASCII capital into its small letter, as in A (65) to a (97).
    for (char16_t& c : text) c = c >= u'A' && c <= u'Z' ? c + 32 : c;
    std::u16string store = u"\\\\?\\Volume" + text + u"\\EFI\\Microsoft\\Boot\\BCD";
    EXPECT_TRUE(m.CopyHostFile(store, FixtureStorePath(shape.store)));
    if (shape.storeBoots) {
      EXPECT_TRUE(PointLoaderAt(*m.HostPath(store), kUefiFixtureLoader, disk, shape.storeBoots));
    }
  }

  // The partition numbers marked as holding Windows, per disk.
  std::vector<std::vector<uint32_t>> Marked() {
    std::vector<std::vector<uint32_t>> out;
    for (int32_t d = 0; d < inventory().diskCount; ++d) {
      // Added before the partitions are looked at, so a disk without marks gives an empty list and
      // positions still match disk numbers.
      out.emplace_back();
      for (const PartitionRecord& slot : inventory().disks[d].partitions)
        if (slot.holdsWindows)
          out.back().push_back(slot.partitionNumber);
    }
    return out;
  }

  SimMachine m;
  ScopedPlatform scope{m};
  std::vector<SimDisk> disks_;
  BootScanMark scanMark;
  SystemEnvironment env;  // read by each test once the machine stands

 private:
  std::unique_ptr<DiskInventory> inventory_;
};

using Marks = std::vector<std::vector<uint32_t>>;

TEST(StartupBootScanInWinPe, EachDisksStoreNamesItsOwnWindowsPartition) {
  WinPeMachine pe({{}, {}});
  pe.env = StartEnvironment();
  ASSERT_TRUE(pe.env.insideWinPE);
  StartupBootScan(pe.env, pe.inventory(), pe.scanMark);
  EXPECT_EQ(Marks({{4}, {4}}), pe.Marked());  // the stores' choice, not the first installation
  // Inside WinPE no store stays mounted after the scan, unlike the system store outside it.
  EXPECT_FALSE(IsStoreMounted());
  EXPECT_EQ(u"X:\\Windows\\System32\\bcdedit.exe", pe.env.bootEditor());
}

// Disk 0's empty store names no loader, so its first installation, partition 3, is marked. Disk 1
// still follows its own store to 4.
TEST(StartupBootScanInWinPe, WithoutALoaderTheFirstInstallationIsMarked) {
  WinPeMachine pe({{.store = "empty-store.BCD", .storeBoots = 0}, {}});
  pe.env = StartEnvironment();
  StartupBootScan(pe.env, pe.inventory(), pe.scanMark);
  EXPECT_EQ(Marks({{3}, {4}}), pe.Marked());
}

// Disk 0's store does point at partition 4, so the expected 3 shows that it wasn't read.
TEST(StartupBootScanInWinPe, ABitLockerBootPartitionIsNeverMounted) {
  WinPeMachine pe({{.bitLocker = true}, {}});
  pe.env = StartEnvironment();
  StartupBootScan(pe.env, pe.inventory(), pe.scanMark);
  EXPECT_EQ(Marks({{3}, {4}}), pe.Marked());
  char16_t locked = pe.inventory().disks[0].partitions[0].letter;
  // Without a letter the search below would look for a path that can't occur, and would pass
  // without proving anything.
  ASSERT_NE(0, locked);
  for (const SimCall& call : pe.m.CallsNamed("RegLoadKey"))
    EXPECT_EQ(std::string::npos, call.Text().find(std::string(1, char(locked)) + ":\\"))
        << call.Text();
}

TEST(StartupBootScanInWinPe, AStoreWhoseLoaderBootsAnotherDiskDoesNotMarkIt) {
  // Disk 1's store names a partition of disk 0 by disk 0's identifiers.
  WinPeMachine pe({{}, {.storeBoots = 0}});
  // Volume 810 is the EFI partition of disk 1 (800 + 10 * 1), while the target is partition 4 of
  // disk 0. Disk 1 must then fall back to its own partition 3.
  PointLoaderAt(*pe.m.HostPath(u"\\\\?\\Volume" +
                               [] {
                                 std::u16string t = GuidText(TestGuid(810));
                                 for (char16_t& c : t) c = c >= u'A' && c <= u'Z' ? c + 32 : c;
                                 return t;
                               }() +
                               u"\\EFI\\Microsoft\\Boot\\BCD"),
                kUefiFixtureLoader, pe.disks_[0], 4);
  pe.env = StartEnvironment();
  StartupBootScan(pe.env, pe.inventory(), pe.scanMark);
  EXPECT_EQ(Marks({{4}, {3}}), pe.Marked());
}

// Each case after the first spoils one part of a working loader and expects 0. The fallback to the
// first installation doesn't show here, because the lookup is called directly and not through the
// scan.
TEST(FindWindowsLoaderPartition, ChecksEveryPartOfTheLoader) {
  struct Case {
    const char* what;
    std::function<void(WinPeMachine&, const std::string& store)> change;
    uint32_t expected;
  };
  auto element = [](const std::string& store, const char16_t* name, uint32_t type,
                    std::vector<uint8_t> data) {
    SetStoreElement(store, kUefiFixtureLoader, name, type, data);
  };
  const Case cases[] = {
      {"as written", [](WinPeMachine&, const std::string&) {}, 4},
      {"BIOS loader path on UEFI",
       [&](WinPeMachine&, const std::string& s) {
         // PutWindowsFiles also puts winload.exe on D:, so the path is refused although its file
         // exists.
         element(s, u"12000002", win::REG_SZ_, Utf16Bytes(u"\\Windows\\system32\\winload.exe"));
       },
       0},
      {"other system root",
       [&](WinPeMachine&, const std::string& s) {
         element(s, u"22000002", win::REG_SZ_, Utf16Bytes(u"\\Win"));
       },
       0},
      {"device too short",
       [&](WinPeMachine& pe, const std::string& s) {
         auto d = PartitionDeviceElement(pe.disks_[0], 4);
         // The bytes changed by the next two cases, 0x20 to 0x2F and 0x34, lie below 87 and stay
         // intact here, so the length is what gets it refused.
         d.resize(87);
         element(s, u"11000001", win::REG_BINARY_, d);
       },
       0},
      {"MBR flag on a GPT disk",
       [&](WinPeMachine& pe, const std::string& s) {
         auto d = PartitionDeviceElement(pe.disks_[0], 4);
         // Only this byte changes; the identifiers in the element still belong to the GPT disk.
         d[0x34] = 1;
         element(s, u"11000001", win::REG_BINARY_, d);
       },
       0},
      {"no partition identifier",
       [&](WinPeMachine& pe, const std::string& s) {
         auto d = PartitionDeviceElement(pe.disks_[0], 4);
         // Clears the 16 bytes from 0x20 to 0x2F and leaves the rest of the element as built.
         std::fill(d.begin() + 0x20, d.begin() + 0x30, 0);
         element(s, u"11000001", win::REG_BINARY_, d);
       },
       0},
      {"winload missing",
       [](WinPeMachine& pe, const std::string&) {
         // D: is partition 4 of disk 0, the loader's target. Deleting the host file removes it
         // from the simulated machine while the store stays valid.
         std::remove(pe.m.HostPath(u"D:\\Windows\\System32\\winload.efi")->c_str());
       },
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new machine for each case, since the changes alter its files and would carry over.
    WinPeMachine pe({WinPeMachine::DiskSpec{}});
    pe.env = StartEnvironment();
    // Volume 800 is the EFI partition of disk 0, where the store lies.
    std::u16string t = GuidText(TestGuid(800));
    for (char16_t& ch : t) ch = ch >= u'A' && ch <= u'Z' ? ch + 32 : ch;
    std::string store = *pe.m.HostPath(u"\\\\?\\Volume" + t + u"\\EFI\\Microsoft\\Boot\\BCD");
    // Must run before the lookup, which reads the store from the file being changed.
    c.change(pe, store);
    EXPECT_EQ(c.expected, FindWindowsPartitionOfDisk(pe.env, pe.inventory(), 0));
    // The lookup must unload the store on its refusals too, not just when it finds a partition.
    EXPECT_FALSE(IsStoreMounted());
  }
}

}  // namespace
}  // namespace lwp
