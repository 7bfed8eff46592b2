/*
 * Builds a simulated computer for boot tests: one disk with a boot and a Windows partition, their
 * volumes, stub Windows files and a store copied from a fixture. The constructor fills the machine
 * from the shape, and Start then replaces the preset environment with the one the program reads,
 * builds the inventory and may run the boot scan. WriteEntryObjects works on env, inventory and
 * bootLetter, so Start has to come before it. The store is addressed by volume name in storePath,
 * while StoreHostFile and FlushedStore give the host file behind it for checks made outside the
 * simulation.
 */
#include "tests/boot/boot_machine.h"
#include "tests/support/machine.h"

#include <gtest/gtest.h>

#include "boot/boot_scan.h"
#include "boot/install_record.h"
#include "boot/winpe_entry.h"
#include "disk/disk_inventory.h"
#include "disk/system_disk.h"
#include "package/crc32.h"
#include "platform/sim/boot_editor.h"
#include "system/package_folder.h"
#include "system/path_table.h"
#include "system/system_environment.h"
#include "tests/support/bcd_store_file.h"
#include "tests/support/pe_image_bytes.h"
#include "text/format.h"
#include "text/guid_text.h"
#include "text/wide.h"
#include "tools/publish/manifest_writer.h"

namespace lwp {

namespace {

constexpr int64_t kMiB = 1024 * 1024;
constexpr int64_t kGiB = 1024 * kMiB;

// Copies d4 without checking its length, so a caller may pass at most eight bytes.
Guid ParseConst(uint32_t d1, uint16_t d2, uint16_t d3, std::initializer_list<uint8_t> d4) {
  Guid g;
  g.data1 = d1;
  g.data2 = d2;
  g.data3 = d3;
  size_t i = 0;
  for (uint8_t b : d4) g.data4[i++] = b;
  return g;
}

const Guid kEspType =
    ParseConst(0xC12A7328, 0xF81F, 0x11D2, {0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E, 0xC9, 0x3B});
const Guid kMsrType =
    ParseConst(0xE3C9E316, 0x0B5C, 0x4DB8, {0x81, 0x7D, 0xF9, 0x2D, 0xF0, 0x02, 0x15, 0xAE});
const Guid kBasicDataType =
    ParseConst(0xEBD0A0A2, 0xB9E5, 0x4433, {0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7});

// Lowercases the letters A to Z and leaves digits and punctuation alone. The result has no
// trailing backslash, so callers append paths that start with one.
std::u16string VolumePath(const Guid& volume) {
  std::u16string text = GuidText(volume);
  for (char16_t& c : text)
    if (c >= u'A' && c <= u'Z')
      c = c - u'A' + u'a';
  return u"\\\\?\\Volume" + text;
}

}  // namespace

StepResult WriteEntryObjects(BootMachine& machine, char16_t ramdiskLetter, bool record,
                             std::u16string* loader) {
  // Stays empty unless a record is asked for, and is handed on in that state.
  EntryRecordWriter writeRecord;
  if (record) {
    writeRecord = [&machine, ramdiskLetter](const std::u16string& loaderKey,
                                            const std::u16string& options) {
      // Runs when WriteWinPeEntryObjects calls back, so the state is captured at that moment and
      // not when the lambda is made. If the capture fails, WriteInstallRecord is skipped and the
      // step fails as EntryRecord.
      const std::optional<StoreBefore> before = CaptureStoreBefore();
      return before && WriteInstallRecord(machine.inventory(), loaderKey, *before, ramdiskLetter,
                                          options)
                 ? StepResult()
                 : StepResult::Failed(Step::EntryRecord);
    };
  }
  std::u16string written;
  const StepResult result = WriteWinPeEntryObjects(
      machine.env, machine.inventory(), machine.bootLetter, ramdiskLetter, written, writeRecord);
  // Copied whatever the result, so after a failure the caller still gets the text that was set by
  // then.
  if (loader)
    *loader = written;
  return result;
}

// The whole number goes into data1 and its low byte into the last byte, so different numbers give
// different GUIDs. TestGuid(601) starts with 5eed0259 and ends in 59, as 601 is 0x259.
Guid TestGuid(uint32_t n) {
  return ParseConst(0x5eed0000 + n, 0x1111, 0x4222,
                    {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, uint8_t(n)});
}

std::string PackageEfiBytes(const std::string& text) {
  return PeImageBytes(kPeMachineAmd64, text);
}

// The CRCs come from the bytes on the machine now, so the files must be put first and listed again
// after a change. A missing file doesn't fail here: it is listed with the CRC of empty input.
void ListInManifest(SimMachine& m, char16_t letter, const std::vector<std::string>& names) {
  std::vector<ImageRecord> images;
  for (const std::string& name : names) {
    const std::string path = ToUtf8(Format(u"%c:\\WINPE\\", {letter})) + name;
    const std::string bytes = m.FileBytes(FromUtf8(path)).value_or("");
    images.push_back(
        {name, "https://example.invalid/" + name, path,
         Crc32Update(0, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())});
  }
  m.PutFile(Format(u"%c:\\WINPE\\localwinpe.xml", {letter}),
            ScrambleManifest(LocalManifestXml(images, 936)));
}

void PutWinPePackage(SimMachine& m, char16_t letter) {
  const std::pair<const char*, std::string> files[] = {
      {"WINPE.WIM", "wim image"},
      {"BOOT.SDI", "sdi"},
      {"bootmgr.efi", PackageEfiBytes("package bootmgr")},
      {"bootmgfw.efi", PackageEfiBytes("package bootmgfw")},
  };
  std::vector<std::string> names;
  for (const auto& [name, bytes] : files) {
    m.PutFile(Format(u"%c:\\WINPE\\", {letter}) + FromUtf8(name), bytes);
    names.push_back(name);
  }
  // Has to follow the loop, because it reads the files back to compute their CRCs.
  ListInManifest(m, letter, names);
  // As the program leaves it at start-up: only administrators may change the folder.
  m.PutSecurity(Format(u"%c:\\WINPE", {letter}), PackageFolderSecurity());
}

// Puts both loaders, winload.exe and winload.efi, whatever the firmware, so a test can't tell BIOS
// from UEFI by which file exists.
void PutWindowsFiles(SimMachine& m, char16_t letter, uint16_t major, uint16_t minor,
                     uint16_t build) {
  auto at = [letter](const char16_t* rest) {
    return Format(u"%c:\\Windows\\System32\\%s", {letter, rest});
  };
  SimVersionInfo version;
  version.productVersion[0] = version.fileVersion[0] = major;
  version.productVersion[1] = version.fileVersion[1] = minor;
  version.productVersion[2] = version.fileVersion[2] = build;
  for (const char16_t* file : {u"winload.exe", u"winload.efi", u"ntoskrnl.exe", u"ntdll.dll"}) {
    m.PutFile(at(file), "executable");
    m.PutVersionInfo(at(file), version);
  }
  // Placeholder text and not a registry hive, so it can serve a check for the file but not a load.
  m.PutFile(at(u"config\\SYSTEM"), "hive");
}

// The member scope_ has already installed machine_ as the platform when this body runs. The steps
// go from disk to volumes to files, since the boot files and the store are put through the boot
// volume's name.
BootMachine::BootMachine(const BootMachineShape& shape) : shape_(shape) {
  RegisterSimBootEditor();
  env.firmwareIsUefi = shape.uefi;
  env.windowsDrive = shape.windowsLetter;
  machine_.SetFirmwareUefi(shape.uefi);
  machine_.SetVersion(shape.major, shape.minor, shape.build);
  machine_.SetSystemRoot(Format(u"%c:\\Windows", {shape.windowsLetter}));

  disk.number = 0;
  disk.size = 256 * kGiB;
  disk.vendor = "WDC";
  disk.product = "WD2500AAKX";
  bootVolume = TestGuid(100);
  Guid windowsVolume = TestGuid(101);
  if (shape.uefi) {
    disk.style = win::PARTITION_STYLE_GPT_;
    disk.gptDiskId = TestGuid(1);
    SimPartition esp;
    // The partitions lie end to end: EFI from 1 to 101 MiB, the reserved one from 101 to 117 MiB,
    // then Windows for 200 GiB, which fits the 256 GiB disk.
    esp.number = 1, esp.offset = kMiB, esp.length = 100 * kMiB;
    esp.gptType = kEspType, esp.gptId = TestGuid(11), esp.fileSystem = "FAT32";
    SimPartition msr;
    msr.number = 2, msr.offset = 101 * kMiB, msr.length = 16 * kMiB;
    msr.gptType = kMsrType, msr.gptId = TestGuid(12);
    SimPartition windows;
    windows.number = 3, windows.offset = 117 * kMiB, windows.length = 200 * kGiB;
    windows.gptType = kBasicDataType, windows.gptId = TestGuid(13), windows.fileSystem = "NTFS";
    disk.partitions = {esp, msr, windows};
    windowsPartition = 3;
  } else {
    disk.style = win::PARTITION_STYLE_MBR_;
    disk.mbrSignature = 0xDDBA6BBB;
    SimPartition reserved;
    reserved.number = 1, reserved.offset = kMiB, reserved.length = 100 * kMiB;
    reserved.mbrType = 0x07, reserved.active = true, reserved.fileSystem = "NTFS";
    SimPartition windows;
    windows.number = 2, windows.offset = 101 * kMiB, windows.length = 200 * kGiB;
    windows.mbrType = 0x07, windows.fileSystem = "NTFS";
    disk.partitions = {reserved, windows};
    // One lower than on GPT, where the Microsoft reserved partition takes number 2.
    windowsPartition = 2;
  }
  machine_.AddDisk(disk);

  SimVolume boot;
  boot.guid = bootVolume;
  // An extent is a disk number and a partition number, here partition 1 of disk 0.
  boot.extents = {{0, 1}};
  boot.label = shape.uefi ? u"" : u"System Reserved";
  boot.fileSystem = shape.uefi ? u"FAT32" : u"NTFS";
  boot.freeBytes = 70 * kMiB;
  machine_.AddVolume(boot);
  SimVolume windows;
  windows.guid = windowsVolume;
  windows.extents = {{0, windowsPartition}};
  windows.letter = shape.windowsLetter;
  windows.freeBytes = 50 * kGiB;
  machine_.AddVolume(windows);

  PutWindowsFiles(machine_, shape.windowsLetter, uint16_t(shape.major), uint16_t(shape.minor),
                  uint16_t(shape.build));
  if (shape.bootEditor)
    machine_.PutFile(Format(u"%c:\\Windows\\System32\\bcdedit.exe", {shape.windowsLetter}),
                     "editor");
  if (shape.packageFiles)
    PutWinPePackage(machine_, shape.windowsLetter);

  // The boot partition's files, reached through its volume name (it has no letter yet).
  std::u16string root = VolumePath(bootVolume);
  if (shape.uefi) {
    machine_.PutFile(root + u"\\EFI\\Boot\\Bootx64.EFI", "original bootx64");
    machine_.PutFile(root + u"\\EFI\\Microsoft\\Boot\\Bootmgfw.efi", "original bootmgfw");
    machine_.PutFile(root + u"\\EFI\\Microsoft\\Boot\\Bootmgr.efi", "original bootmgr");
    storePath = root + u"\\EFI\\Microsoft\\Boot\\BCD";
  } else {
    machine_.PutFile(root + u"\\bootmgr", "bios bootmgr");
    storePath = root + u"\\Boot\\BCD";
  }
  // An empty name picks the system store for the firmware. The name "none" copies nothing and
  // skips the mount too, so storePath then names a file that isn't there.
  std::string fixture = shape.fixtureStore;
  if (fixture.empty())
    fixture = shape.uefi ? "uefi-system.BCD" : "bios-system.BCD";
  if (fixture != "none") {
    EXPECT_TRUE(machine_.CopyHostFile(storePath, FixtureStorePath(fixture)));
    if (shape.pointLoaderAtWindows && fixture != "empty-store.BCD" && fixture != "minimal.hive") {
      const char16_t* loader = shape.uefi ? kUefiFixtureLoader : kBiosFixtureLoader;
      // Edits the host file, so it has to come before MountHive for the loaded store to show the
      // new target.
      EXPECT_TRUE(PointLoaderAt(StoreHostFile(), loader, disk, windowsPartition));
    }
    if (shape.storeMounted) {
      EXPECT_EQ(0u, machine_.MountHive(u"BCD00000000", storePath));
    }
  }
  // x64 Windows on UEFI, with the program under WOW64; 32-bit Windows on BIOS.
  machine_.SetNativeMachine(shape.uefi ? win::IMAGE_FILE_MACHINE_AMD64_
                                       : win::IMAGE_FILE_MACHINE_I386_);
}

BootMachine::~BootMachine() = default;

// Built on the first call and kept, so disks added to the machine later don't cause a rebuild.
DiskInventory& BootMachine::inventory() {
  if (!inventory_)
    inventory_ = DiskInventory::Build();
  return *inventory_;
}

// Gives an empty string when the machine has no host file for the store path.
std::string BootMachine::StoreHostFile() const {
  return machine_.HostPath(storePath).value_or("");
}

// Changes to a loaded hive may not be in its file yet, so it is flushed before the path is
// returned. With no such hive loaded, the file is returned as it stands.
std::string BootMachine::FlushedStore() {
  for (const std::u16string& hive : machine_.LoadedHives())
    if (CompareIgnoreCase(hive.c_str(), u"BCD00000000") == 0)
      machine_.FlushHive(u"BCD00000000");
  return StoreHostFile();
}

// The environment and the inventory must both be ready before the scan, which takes them as input.
// Tests pass false when they need to prepare the store first.
void BootMachine::Start(bool scan) {
  env = StartEnvironment();
  bootLetter = inventory().BootPartitionLetter(0);
  if (scan)
    StartupBootScan(env, inventory(), scanMark);
}

}  // namespace lwp
