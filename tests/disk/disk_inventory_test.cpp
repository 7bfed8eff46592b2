// The inventory built from simulated machines: which disks are listed, how their layouts fill
// the slots, the identifiers read from the disks, and the lookups.
#include "disk/disk_inventory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "disk/disk_queries.h"
#include "disk_machine.h"

namespace lwp {
namespace {

using InventoryTest = MachineTest;

// Stops at diskCount, because the records past it are zeroed and would otherwise read as further
// disks numbered 0.
std::vector<int32_t> ListedNumbers(const DiskInventory& inventory) {
  std::vector<int32_t> numbers;
  for (int32_t i = 0; i < inventory.diskCount; ++i)
    numbers.push_back(inventory.disks[i].diskNumber);
  return numbers;
}

// Gives a GUID in the byte form the inventory's identifiers are compared in. The array starts
// uninitialized, so the result relies on ToBytes filling all of it.
Identifier16 GuidBytes(const Guid& guid) {
  Identifier16 bytes;
  guid.ToBytes(bytes.data());
  return bytes;
}

// How an MBR partition is named: its starting offset, 8 bytes little-endian, then zeros.
Identifier16 OffsetId(uint64_t offset) {
  Identifier16 id = {};
  // Lowest byte first: an offset of 1 MiB, 0x100000, puts 0x10 into id[2] and leaves the other
  // bytes zero.
  for (int i = 0; i < 8; ++i) id[i] = uint8_t(offset >> (8 * i));
  return id;
}

// Compares the whole record, so a single leftover field, such as a length or a type, is enough to
// make a slot count as used.
bool IsZeroSlot(const PartitionRecord& slot) {
  return slot == PartitionRecord{};
}

TEST_F(InventoryTest, FreshInventoryOfAMachineWithoutDisksIsEmpty) {
  machine.SetWindowsDirectory(u"C:\\WINDOWS");
  DiskInventory& inventory = BuildInventory();
  EXPECT_EQ(inventory.diskCount, 0);
  // Goes through the whole array and not just the first diskCount records, since unused records
  // must be zero too.
  for (const DiskRecord& disk : inventory.disks) {
    EXPECT_TRUE(disk == DiskRecord{});
  }
  EXPECT_EQ(std::u16string(inventory.windowsDirectory), u"C:\\WINDOWS");
}

// All the shapes stand on one machine, each as its own disk, and a single inventory is built from
// them. A row's index is its disk number, so the list expected here is 1, 2, 3, 5, 8.
TEST_F(InventoryTest, WhichDisksAreListed) {
  struct Case {
    const char* name;
    void (*shape)(SimDisk&);
    bool listed;
  };
  const Case cases[] = {
      {"USB stick",
       [](SimDisk& d) {
         // It takes both marks to drop this disk: further down, removable media on a SATA bus and
         // fixed media on a USB bus are each listed.
         d.busType = win::BusTypeUsb;
         d.removableMedia = true;
         d.fsCharacteristics = win::FILE_REMOVABLE_MEDIA_;
       },
       false},
      {"SATA disk", [](SimDisk&) {}, true},
      {"removable media on a SATA bus",
       [](SimDisk& d) {
         d.removableMedia = true;
         d.fsCharacteristics = win::FILE_REMOVABLE_MEDIA_;
       },
       true},
      {"USB disk reporting fixed media", [](SimDisk& d) { d.busType = win::BusTypeUsb; }, true},
      {"one byte under 1 GiB", [](SimDisk& d) { d.size = kGiB - 1; }, false},
      {"exactly 1 GiB", [](SimDisk& d) { d.size = kGiB; }, true},
      {"does not open", [](SimDisk& d) { d.openError = win::ERROR_ACCESS_DENIED_; }, false},
      {"CD-ROM",
       [](SimDisk& d) {
         d.fsDeviceType = win::FILE_DEVICE_CD_ROM_;
         d.busType = win::BusTypeAtapi;
       },
       false},
      {"no device information on a RAID bus",
       [](SimDisk& d) {
         // With the device information missing, the bus is all that differs between this row and
         // the next: RAID is listed, USB is not.
         d.fsDeviceFails = true;
         d.busType = win::BusTypeRAID;
       },
       true},
      {"no device information on a USB bus",
       [](SimDisk& d) {
         d.fsDeviceFails = true;
         d.busType = win::BusTypeUsb;
       },
       false},
      {"removable SCSI disk without a length",
       [](SimDisk& d) {
         d.fsCharacteristics = win::FILE_REMOVABLE_MEDIA_;
         d.busType = win::BusTypeScsi;
         // QueryBusType answers 0 once the length query fails, even with a good descriptor, so the
         // SCSI bus set above does not become known through it.
         d.failing["GetLengthInfo"] = win::ERROR_INVALID_FUNCTION_;
       },
       false},
      {"removable NVMe disk",
       [](SimDisk& d) {
         d.fsCharacteristics = win::FILE_REMOVABLE_MEDIA_;
         d.busType = win::BusTypeNvme;
       },
       false},
  };
  std::vector<int32_t> expected;
  for (uint32_t n = 0; n < std::size(cases); ++n) {
    // Every row starts from the same listable disk, 64 GiB on a SATA bus, and its shape changes
    // only what the row is about.
    SimDisk disk = SataDisk(n, 64 * kGiB, win::PARTITION_STYLE_MBR_);
    cases[n].shape(disk);
    machine.AddDisk(disk);
    if (cases[n].listed)
      expected.push_back(int32_t(n));
  }
  DiskInventory& inventory = BuildInventory();
  EXPECT_EQ(ListedNumbers(inventory), expected);
  for (uint32_t n = 0; n < std::size(cases); ++n) {
    SCOPED_TRACE(cases[n].name);
    // A disk that was left out must also be out of reach by number, although the machine still has
    // a disk with that number.
    EXPECT_EQ(inventory.DiskByNumber(int32_t(n)) != nullptr, cases[n].listed);
  }
  // Every listed disk was given its settling pause after the properties refresh.
  std::vector<uint32_t> sleeps = machine.Sleeps();
  // Only pauses of exactly 100 are counted, so sleeps of other lengths do not matter. Five disks
  // are listed, so five such pauses are expected.
  EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), 100u), std::ptrdiff_t(expected.size()));
}

// Keeps position and number apart: the stick is disk 0 and is left out, so the SATA disk sits at
// position 0 but stays disk number 1. Each lookup below takes one or the other, and mixing them up
// would give the wrong disk.
TEST_F(InventoryTest, UsbStickFirstShiftsPositionsButNotNumbers) {
  SimDisk stick = SataDisk(0, 16 * kGiB, win::PARTITION_STYLE_MBR_);
  stick.busType = win::BusTypeUsb;
  stick.removableMedia = true;
  stick.fsCharacteristics = win::FILE_REMOVABLE_MEDIA_;
  stick.partitions = {MbrEntry(1, 1, 8000)};
  machine.AddDisk(stick);
  machine.AddVolume(VolumeOn(0, 1, u'E', u"FAT32"));
  SimDisk sata = SataDisk(1, 500 * kGiB, win::PARTITION_STYLE_GPT_);
  sata.partitions = {GptEntry(1, 1, 100, kEspType, "FAT32"),
                     GptEntry(2, 101, 400000, kBasicDataType)};
  machine.AddDisk(sata);
  machine.AddVolume(VolumeOn(1, 1, 0, u"FAT32"));
  machine.AddVolume(VolumeOn(1, 2, u'C'));

  DiskInventory& inventory = BuildInventory();
  ASSERT_EQ(inventory.diskCount, 1);
  EXPECT_EQ(inventory.disks[0].diskNumber, 1);
  EXPECT_EQ(inventory.disks[0].diskSize, 500 * kGiB);
  // The argument is a disk number. Disk 0 is the unlisted stick, for which the answer is 2, the
  // value of PARTITION_STYLE_RAW; disk 1 answers 1 for GPT.
  EXPECT_EQ(inventory.PartitionStyleOfDisk(0), 2u);
  EXPECT_EQ(inventory.PartitionStyleOfDisk(1), 1u);
  // The stick's volume does carry the letter E, but letters are looked up only among the
  // partitions of listed disks.
  EXPECT_EQ(inventory.FindPartitionByLetter(u'E'), nullptr);
  // The volume on this partition was added without a letter, so Z is the temporary one that the
  // inventory defined for it.
  EXPECT_EQ(inventory.BootPartitionLetter(1), u'Z');
  EXPECT_EQ(inventory.WindowsPartitionLetter(1), u'C');
  // Zero stands for no letter, here because disk 0 is not in the inventory.
  EXPECT_EQ(inventory.BootPartitionLetter(0), 0);
  // DiskIdAt takes a position, while DiskNumberOfDiskId returns a number, so the same disk appears
  // as 0 here and as 1 in the next check.
  EXPECT_EQ(inventory.DiskIdAt(0), GuidBytes(sata.gptDiskId));
  EXPECT_EQ(inventory.DiskNumberOfDiskId(GuidBytes(sata.gptDiskId)), 1);
}

// A slot's index is the index of its layout entry. Entries that hold no usable partition are left
// zero and not closed up, so partition 5 is in slot 4 and partition 6 in slot 8.
TEST_F(InventoryTest, MbrExtendedPartitionAndEmptyEntriesKeepTheirSlots) {
  // The layout as Windows reports it: four MBR entries (C:, the extended container, two empty),
  // then four entries per extended boot record (a logical drive, a link, two empty).
  SimDisk disk = SataDisk(0, 200 * kGiB, win::PARTITION_STYLE_MBR_);
  SimPartition container = MbrEntry(0, 60001, 100000);
  // Types 0x0F and 0x05 both mark extended partitions. Such entries have an offset and a length
  // like real partitions, so the type and the partition number 0 are what set them apart.
  container.mbrType = 0x0F;
  SimPartition link = MbrEntry(0, 90001, 50000);
  link.mbrType = 0x05;
  disk.partitions = {MbrEntry(1, 1, 60000, true), container,      SimPartition{}, SimPartition{},
                     MbrEntry(5, 60002, 29999),   link,           SimPartition{}, SimPartition{},
                     MbrEntry(6, 90002, 49999),   SimPartition{}, SimPartition{}, SimPartition{}};
  machine.AddDisk(disk);
  machine.AddVolume(VolumeOn(0, 1, u'C'));
  machine.AddVolume(VolumeOn(0, 5, u'D', u"NTFS", u"Data"));
  machine.AddVolume(VolumeOn(0, 6, u'E', u"NTFS", u"Media"));

  DiskInventory& inventory = BuildInventory();
  const DiskRecord& record = inventory.disks[0];
  EXPECT_EQ(record.partitionStyle, 0u);
  // Counts layout entries and not partitions: 12 here, of which only slots 0, 4 and 8 are filled.
  ASSERT_EQ(record.slotCount, 12u);
  EXPECT_EQ(record.partitions[0].letter, u'C');
  EXPECT_EQ(record.partitions[4].letter, u'D');
  EXPECT_EQ(record.partitions[4].partitionNumber, 5u);
  EXPECT_EQ(std::u16string(record.partitions[4].volumeLabel), u"Data");
  EXPECT_EQ(record.partitions[8].letter, u'E');
  for (int i : {1, 2, 3, 5, 6, 7, 9, 10, 11}) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(IsZeroSlot(record.partitions[i]));
  }
  // The second argument is a partition number here but a slot index in PartitionIdAt below:
  // partition 6 is found in slot 8, and slot 4 holds partition 5.
  EXPECT_EQ(inventory.LetterOfPartitionNumber(0, 6), u'E');
  EXPECT_EQ(inventory.PartitionIdAt(0, 4), record.partitions[4].partitionId);
  // The MBR disk identifier is the disk signature followed by zeros.
  EXPECT_EQ(record.diskId, (Identifier16{0x00, 0x3C, 0x2B, 0x1A}));
}

TEST_F(InventoryTest, MoreThan26LayoutEntriesFillOnlyTheSlotsThereAre) {
  // Seven logical drives, four layout entries per extended boot record: 32 entries, the last
  // logical drive (an active one without a letter) at entry 28.
  SimDisk disk = SataDisk(0, 200 * kGiB, win::PARTITION_STYLE_MBR_);
  disk.partitions = {MbrEntry(1, 1, 1000), SimPartition{}, SimPartition{}, SimPartition{}};
  for (uint32_t n = 5; n <= 11; ++n) {
    // Partition n lands at entry 4 * (n - 4): partition 10 at 24, which still has a slot, and
    // partition 11 at 28, beyond the last slot index of 25.
    disk.partitions.push_back(MbrEntry(n, 1000 * n, 900, /*active=*/n == 11));
    for (int k = 0; k < 3; ++k) disk.partitions.push_back(SimPartition{});
  }
  ASSERT_EQ(disk.partitions.size(), 32u);
  machine.AddDisk(disk);
  machine.AddVolume(VolumeOn(0, 1, u'C'));
  // Partitions 5 to 10 get the letters D to I.
  for (uint32_t n = 5; n <= 10; ++n) machine.AddVolume(VolumeOn(0, n, char16_t(u'D' + n - 5)));
  // Active and without a letter, this partition would call for a temporary one if it had a slot.
  machine.AddVolume(VolumeOn(0, 11, 0));

  DiskInventory& inventory = BuildInventory();
  const DiskRecord& record = inventory.disks[0];
  EXPECT_EQ(record.slotCount, 26u);
  EXPECT_EQ(record.partitions[24].letter, u'I');  // partition 10 sits at entry 24
  EXPECT_EQ(inventory.LetterOfPartitionNumber(0, 10), u'I');
  // Partition 11 has no slot: no lookup reaches it and no letter was defined for it.
  EXPECT_EQ(inventory.LetterOfPartitionNumber(0, 11), 0);
  // MbrEntry takes its offset in MiB, so partition 11, made with 1000 * n, starts at 11000 MiB.
  // The answer -1 means that no slot carries this identifier.
  EXPECT_EQ(inventory.PartitionNumberOfPartitionId(0, OffsetId(11000 * kMiB)), -1);
  EXPECT_EQ(inventory.BootPartitionLetter(0), 0);
  // Counting the calls shows that no letter was defined even for a moment, which the finished
  // inventory alone could not tell.
  EXPECT_EQ(machine.CountCalls("DefineDosDevice"), 0u);
}

TEST_F(InventoryTest, DiskIdentifiers) {
  struct Case {
    const char* name;
    void (*shape)(SimDisk&);
    bool zero;
  };
  const Case cases[] = {
      {"GPT header", [](SimDisk&) {}, false},
      {"wrong revision", [](SimDisk& d) { d.gptRevision = 0x00020000; }, true},
      {"wrong header size", [](SimDisk& d) { d.gptHeaderSize = 96; }, true},
      {"unreadable", [](SimDisk& d) { d.failing["Read"] = win::ERROR_NOT_READY_; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimMachine m;
    // Takes the place of the fixture's machine for this case, and BuildInventory then reads from
    // m. Being declared after m, the scope ends before m is destroyed.
    ScopedPlatform scope(m);
    SimDisk disk = SataDisk(0, 100 * kGiB, win::PARTITION_STYLE_GPT_);
    disk.partitions = {GptEntry(1, 1, 50000, kBasicDataType)};
    c.shape(disk);
    m.AddDisk(disk);
    DiskInventory& inventory = BuildInventory();
    Identifier16 expected = c.zero ? Identifier16{} : GuidBytes(disk.gptDiskId);
    EXPECT_EQ(inventory.disks[0].diskId, expected);
    // An all-zero identifier still finds the disk whose identifier could not be read.
    EXPECT_EQ(inventory.DiskNumberOfDiskId(expected), 0);
    // The fixture's inventory outlives the loop body, so it has to be released while m is still
    // installed; its clean-up would otherwise run after that machine is gone.
    ReleaseInventory();
  }
}

TEST_F(InventoryTest, UnreadableLayoutKeepsTheDiskWithoutSlots) {
  SimDisk disk = SataDisk(0, 100 * kGiB, win::PARTITION_STYLE_GPT_);
  disk.partitions = {GptEntry(1, 1, 50000, kBasicDataType)};
  disk.failing["GetDriveLayoutEx"] = win::ERROR_NOT_READY_;
  machine.AddDisk(disk);
  DiskInventory& inventory = BuildInventory();
  ASSERT_EQ(inventory.diskCount, 1);
  // An unread layout leaves the same 0 that an MBR disk has, so the style alone does not tell the
  // two apart; slotCount 0 and the zero identifier go with it here.
  EXPECT_EQ(inventory.disks[0].partitionStyle, 0u);
  EXPECT_EQ(inventory.disks[0].slotCount, 0u);
  EXPECT_EQ(inventory.disks[0].diskId, Identifier16{});
  EXPECT_EQ(inventory.disks[0].diskSize, 100 * kGiB);
  // The disk is listed, so its recorded 0 is returned and not the 2 that an unlisted disk number
  // gets.
  EXPECT_EQ(inventory.PartitionStyleOfDisk(0), 0u);
}

// Two disks, one MBR and one GPT, each with an unlettered boot partition and a lettered data
// partition, so that every lookup can be tried with a match, with a miss and on the wrong disk.
TEST_F(InventoryTest, Lookups) {
  SimDisk mbr = SataDisk(0, 100 * kGiB, win::PARTITION_STYLE_MBR_);
  mbr.partitions = {MbrEntry(1, 1, 100, true), MbrEntry(2, 101, 50000)};
  machine.AddDisk(mbr);
  machine.AddVolume(VolumeOn(0, 1, 0));
  machine.AddVolume(VolumeOn(0, 2, u'C'));
  SimDisk gpt = SataDisk(1, 100 * kGiB, win::PARTITION_STYLE_GPT_);
  gpt.partitions = {GptEntry(1, 1, 100, kEspType, "FAT32"),
                    GptEntry(2, 101, 50000, kBasicDataType)};
  machine.AddDisk(gpt);
  machine.AddVolume(VolumeOn(1, 1, 0, u"FAT32"));
  machine.AddVolume(VolumeOn(1, 2, u'D'));
  DiskInventory& inventory = BuildInventory();

  const Identifier16 dataId = GuidBytes(gpt.partitions[1].gptId);
  // The first MBR partition starts at 1 MiB, and an MBR partition is identified by that offset.
  const Identifier16 reservedId = OffsetId(1 * kMiB);

  const PartitionRecord* c = inventory.FindPartitionByLetter(u'C');
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->partitionNumber, 2u);
  EXPECT_EQ(inventory.FindPartitionByLetter(u'c'), nullptr);  // letters are never folded
  EXPECT_EQ(inventory.FindPartitionByLetter(u'Q'), nullptr);

  EXPECT_EQ(inventory.DiskNumberOfDiskId(GuidBytes(gpt.gptDiskId)), 1);
  EXPECT_EQ(inventory.DiskNumberOfDiskId(GuidBytes(TestGuid(9999))), -1);

  EXPECT_EQ(inventory.LetterOfPartitionId(1, dataId), u'D');
  EXPECT_EQ(inventory.LetterOfPartitionId(0, dataId), 0);  // on another disk
  EXPECT_EQ(inventory.LetterOfPartitionId(0, reservedId), u'Z');
  // A disk number that matches no disk is answered like an unknown partition, with 0.
  EXPECT_EQ(inventory.LetterOfPartitionId(-1, dataId), 0);
  // Empty slots have all-zero identifiers; a zero identifier never matches them.
  EXPECT_EQ(inventory.LetterOfPartitionId(0, Identifier16{}), 0);

  EXPECT_EQ(inventory.PartitionNumberOfPartitionId(1, dataId), 2);
  // Zero means nothing found in the letter lookups, but here a miss is -1, both for a partition on
  // another disk and for a disk that does not exist.
  EXPECT_EQ(inventory.PartitionNumberOfPartitionId(0, dataId), -1);
  EXPECT_EQ(inventory.PartitionNumberOfPartitionId(7, dataId), -1);

  EXPECT_EQ(inventory.LetterOfPartitionNumber(1, 2), u'D');
  EXPECT_EQ(inventory.LetterOfPartitionNumber(1, 9), 0);
  EXPECT_EQ(inventory.BootPartitionLetter(0), u'Z');
  // Temporary letters run downwards from Z: disk 0's boot partition took Z, so disk 1's gets Y.
  EXPECT_EQ(inventory.BootPartitionLetter(1), u'Y');
  EXPECT_EQ(inventory.WindowsPartitionLetter(0), u'C');
  // Disk 1 does have a lettered volume, D:, but having a letter does not make it the Windows
  // partition.
  EXPECT_EQ(inventory.WindowsPartitionLetter(1), 0);
  EXPECT_EQ(inventory.PartitionStyleOfDisk(5), 2u);

  EXPECT_EQ(inventory.DiskIdAt(1), GuidBytes(gpt.gptDiskId));
  EXPECT_EQ(inventory.PartitionIdAt(1, 1), dataId);
  // Slots run from 0 to 25, so 26 is the first index out of range; it gives a zero identifier.
  EXPECT_EQ(inventory.PartitionIdAt(1, 26), Identifier16{});
  EXPECT_EQ(inventory.DiskIdAt(16), Identifier16{});
}

}  // namespace
}  // namespace lwp
