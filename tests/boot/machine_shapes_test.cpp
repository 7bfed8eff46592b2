// An install on each of the common machine shapes, read back by an independent reader: the store
// must hold exactly the objects and values the boot manager needs, and the program must recognise
// its entry again.
#include <gtest/gtest.h>

#include <set>

#include "boot/bcd_store.h"
#include "boot/boot_scan.h"
#include "boot/recorded_install.h"
#include "boot/winpe_entry.h"
#include "disk/disk_inventory.h"
#include "system/path_table.h"
#include "system/system_environment.h"
#include "tests/boot/boot_machine.h"
#include "tests/support/bcd_store_file.h"
#include "tests/support/machine.h"
#include "tests/support/store_reader.h"
#include "text/guid_text.h"
#include "text/wide.h"

namespace lwp {
namespace {

std::u16string LowerText(std::u16string s) {
  for (char16_t& c : s)
    if (c >= u'A' && c <= u'Z')
      c = c - u'A' + u'a';
  return s;
}

std::u16string VolumeRoot(const SimVolume& v) {
  return u"\\\\?\\Volume" + LowerText(GuidText(v.guid));
}

struct Shape {
  const char* name;
  bool uefi;
  bool windows7;
  bool insideWinPE;
};

class MachineShape : public ::testing::TestWithParam<Shape> {
 protected:
  // The boot volume (first volume on partition 1) and the lettered Windows volume of a disk.
  const SimVolume* BootVolume(uint32_t disk) {
    for (const SimVolume& v : volumes_)
      if (v.extents.size() == 1 && v.extents[0].disk == disk && v.extents[0].partition == 1)
        return &v;
    return nullptr;
  }
  const SimVolume* WindowsVolume(uint32_t disk) {
    for (const SimVolume& v : volumes_)
      if (v.extents.size() == 1 && v.extents[0].disk == disk && v.letter)
        return &v;
    return nullptr;
  }
  const SimDisk& Disk(uint32_t n) {
    for (const SimDisk& d : disks_)
      if (d.number == n)
        return d;
    return disks_.front();
  }
  std::u16string StorePath(uint32_t disk) {
    return VolumeRoot(*BootVolume(disk)) +
           (GetParam().uefi ? u"\\EFI\\Microsoft\\Boot\\BCD" : u"\\Boot\\BCD");
  }
  const char16_t* FixtureLoader() {
    return GetParam().uefi ? kUefiFixtureLoader : kBiosFixtureLoader;
  }

  // Points each store's Windows loader at its own disk's Windows partition, in the loaded store
  // where Windows has one loaded, else in the store file.
  void PointLoaders(SimMachine& m) {
    for (const SimDisk& disk : disks_) {
      uint32_t windows = WindowsVolume(disk.number)->extents[0].partition;
      std::vector<uint8_t> device = PartitionDeviceElement(disk, windows);
      if (!GetParam().insideWinPE && disk.number == 0) {
        for (const char16_t* e : {u"11000001", u"21000001"})
          ASSERT_TRUE(
              m.PutRegValue(ElementPath(FixtureLoader(), e), u"Element", win::REG_BINARY_, device));
      } else {
        ASSERT_TRUE(
            PointLoaderAt(*m.HostPath(StorePath(disk.number)), FixtureLoader(), disk, windows));
      }
    }
  }

  std::vector<SimDisk> disks_;
  std::vector<SimVolume> volumes_;
};

TEST_P(MachineShape, AnInstallLeavesExactlyTheEntryTheBootManagerNeeds) {
  const Shape& shape = GetParam();
  InstalledMachine machine(shape.name);
  SimMachine& m = *machine;
  disks_ = m.Disks();
  volumes_ = m.Volumes();
  PointLoaders(m);
  const SimVolume* windows = WindowsVolume(0);
  const char16_t ramdiskLetter = windows->letter;
  PutWinPePackage(m, ramdiskLetter);
  std::string storeFile = *m.HostPath(StorePath(0));
  auto before = ReadStoreFile(storeFile);
  ASSERT_TRUE(before);

  // Start as the main window does, then install as the workflow does.
  const SystemEnvironment env = StartEnvironment();
  EXPECT_EQ(shape.insideWinPE, env.insideWinPE);
  std::unique_ptr<DiskInventory> run = DiskInventory::Build();
  DiskInventory& inventory = *run;
  BootScanMark scan;
  StartupBootScan(env, inventory, scan);
  if (shape.insideWinPE) {
    // Each disk's Windows partition is known from its own store.
    for (const SimDisk& disk : disks_)
      EXPECT_EQ(WindowsVolume(disk.number)->letter, inventory.WindowsPartitionLetter(disk.number));
    EXPECT_FALSE(IsStoreMounted());
  }
  const char16_t bootLetter = inventory.BootPartitionLetter(0);
  ASSERT_NE(0, bootLetter);
  ASSERT_TRUE(InstallWinPeWithRecord(env, inventory, bootLetter, ramdiskLetter));
  auto loader = FindWinPeEntry(inventory);
  ASSERT_TRUE(loader);

  // Read the store file back, as the boot manager will find it.
  m.FlushHive(u"BCD00000000");
  auto after = ReadStoreFile(storeFile);
  ASSERT_TRUE(after);
  EXPECT_EQ("NewStoreRoot", after->rootName);
  std::set<std::string> added;
  for (const auto& [guid, object] : after->objects)
    if (!before->objects.count(guid))
      added.insert(guid);
  ASSERT_EQ(2u, added.size());
  const StoreObject* entry = after->Object(*loader);
  ASSERT_TRUE(entry);
  std::vector<uint8_t> device = entry->elements.at("11000001").data;
  ASSERT_EQ(174u, device.size());
  const std::u16string options = GuidText(Guid::FromBytes(device.data()));
  const StoreObject* sdi = after->Object(options);
  ASSERT_TRUE(sdi);
  EXPECT_TRUE(added.count(ToUtf8(LowerText(options))) && added.count(ToUtf8(LowerText(*loader))));

  // The options object: the SDI file on the Windows partition.
  const SimDisk& disk = Disk(0);
  const uint32_t partition = windows->extents[0].partition;
  EXPECT_EQ(0x30000000u, sdi->type);
  EXPECT_EQ((std::set<std::string>{"12000004", "31000003", "32000004"}), [&] {
    std::set<std::string> k;
    for (auto& e : sdi->elements) k.insert(e.first);
    return k;
  }());
  EXPECT_EQ(u"Brackwell-WinPE", sdi->elements.at("12000004").Text());
  EXPECT_EQ(PartitionDeviceElement(disk, partition), sdi->elements.at("31000003").data);
  EXPECT_EQ(u"\\WINPE\\BOOT.SDI", sdi->elements.at("32000004").Text());

  // The loader: a RAM disk of the image on that partition, WinPE mode.
  EXPECT_EQ(0x10200003u, entry->type);
  EXPECT_EQ((std::set<std::string>{"11000001", "12000004", "21000001", "22000002", "26000010",
                                   "26000022", "260000b0"}),
            [&] {
              std::set<std::string> k;
              for (auto& e : entry->elements) k.insert(e.first);
              return k;
            }());
  EXPECT_EQ(device, entry->elements.at("21000001").data);
  std::vector<uint8_t> locator = PartitionDeviceElement(disk, partition);
  EXPECT_TRUE(std::equal(locator.begin() + 16, locator.end(), device.begin() + 0x44));
  EXPECT_EQ(Utf16Bytes(u"\\WINPE\\WINPE.WIM"),
            std::vector<uint8_t>(device.begin() + 0x8C, device.end()));
  EXPECT_EQ(u"\\Windows", entry->elements.at("22000002").Text());
  EXPECT_EQ(std::vector<uint8_t>{1}, entry->elements.at("26000010").data);
  EXPECT_EQ(std::vector<uint8_t>{1}, entry->elements.at("26000022").data);
  EXPECT_EQ(std::vector<uint8_t>{0}, entry->elements.at("260000b0").data);

  // The boot manager: appended to the menu, the next boot, three seconds; the entries listed
  // before show the legacy menu.
  const StoreObject* manager = after->Object(kBootManagerObject);
  std::vector<std::u16string> order =
      before->Object(kBootManagerObject)->elements.at("24000001").Strings();
  for (const std::u16string& listed : order)
    EXPECT_EQ(std::vector<uint8_t>(8, 0), after->Object(listed)->elements.at("250000c2").data);
  order.push_back(*loader);
  EXPECT_EQ(order, manager->elements.at("24000001").Strings());
  EXPECT_EQ(std::vector<std::u16string>{*loader}, manager->elements.at("24000002").Strings());
  EXPECT_EQ((std::vector<uint8_t>{3, 0, 0, 0, 0, 0, 0, 0}), manager->elements.at("25000004").data);

  // Windows 7 on UEFI boots through the package's boot manager from now on.
  if (shape.uefi && !shape.insideWinPE) {
    const std::u16string esp = VolumeRoot(*BootVolume(0));
    auto bytes = [&](const char16_t* rest) { return m.FileBytes(esp + rest).value_or(""); };
    EXPECT_EQ(shape.windows7,
              bytes(u"\\EFI\\Boot\\bootx64.efi") == PackageEfiBytes("package bootmgfw"));
    EXPECT_EQ(shape.windows7, bytes(u"\\EFI\\Microsoft\\Boot\\bootmgfw.efi") ==
                                  PackageEfiBytes("package bootmgfw"));
    EXPECT_EQ(shape.windows7,
              bytes(u"\\EFI\\Microsoft\\Boot\\bootmgr.efi") == PackageEfiBytes("package bootmgr"));
  }

  // The next run finds the entry again and reuses it. (A new start of WinPE begins without the
  // store the install loaded.)
  if (shape.insideWinPE) {
    EXPECT_TRUE(UnmountStore());
  }
  run.reset();
  const SystemEnvironment nextEnv = StartEnvironment();
  std::unique_ptr<DiskInventory> next = DiskInventory::Build();
  BootScanMark nextScan;
  StartupBootScan(nextEnv, *next, nextScan);
  if (shape.insideWinPE) {
    ASSERT_FALSE(IsStoreMounted());
    ASSERT_TRUE(MountStoreFile(nextEnv, next->BootPartitionLetter(0)));
  }
  EXPECT_EQ(loader, FindWinPeEntry(*next));
  size_t objects = m.RegSubKeys(u"BCD00000000\\Objects").size();
  EXPECT_TRUE(InstallWinPeWithRecord(nextEnv, *next, next->BootPartitionLetter(0), ramdiskLetter));
  EXPECT_EQ(objects, m.RegSubKeys(u"BCD00000000\\Objects").size());
}

INSTANTIATE_TEST_SUITE_P(Shapes, MachineShape,
                         ::testing::Values(Shape{"uefi-win10", true, false, false},
                                           Shape{"bios-win7", false, true, false},
                                           Shape{"uefi-win7", true, true, false},
                                           Shape{"winpe-two-disks", true, false, true}),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           for (char& c : n)
                             if (c == '-')
                               c = '_';
                           return n;
                         });

}  // namespace
}  // namespace lwp
