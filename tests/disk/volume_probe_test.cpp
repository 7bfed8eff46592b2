// Volume probing as the inventory build drives it: letters, temporary letters, labels, the
// partition of the running Windows, boot-sector marks, and the questions about the Windows disk.
#include "disk/volume_probe.h"

#include <gtest/gtest.h>

#include <string>

#include "disk/system_disk.h"
#include "disk_machine.h"
#include "system/drive_letters.h"

namespace lwp {
namespace {

using VolumeProbeTest = MachineTest;

// Puts a GUID into the 16-byte form the inventory records use, so partitionId and partitionType
// can be compared with it whole.
Identifier16 GuidBytes(const Guid& guid) {
  Identifier16 bytes;
  guid.ToBytes(bytes.data());
  return bytes;
}

// Looks only at the DOS device definitions the code under test made. A letter that belongs to a
// volume, such as C:, does not appear in that table.
bool Defined(const SimMachine& m, char16_t letter) {
  for (const auto& [defined, target] : m.DosDevices())
    if (defined == letter)
      return true;
  return false;
}

// A UEFI Windows 10 disk: EFI system partition without a letter, MSR without a volume,
// Windows on C:, a recovery partition without a letter.
SimDisk UefiWindowsDisk(uint32_t number, SimMachine& m, char16_t windowsLetter) {
  // Offsets and lengths are in MiB and the entries follow each other without gaps: 1 + 100 = 101,
  // 101 + 16 = 117, 117 + 200000 = 200117. Change one length and the offsets after it must move
  // too.
  SimDisk disk = SataDisk(number, 256 * kGiB, win::PARTITION_STYLE_GPT_);
  disk.partitions = {GptEntry(1, 1, 100, kEspType, "FAT32"), GptEntry(2, 101, 16, kMsrType, ""),
                     GptEntry(3, 117, 200000, kBasicDataType),
                     GptEntry(4, 200117, 500, kBasicDataType)};
  m.AddDisk(disk);
  m.AddVolume(VolumeOn(number, 1, 0, u"FAT32", u"", 70 * kMiB));
  // Zero means that partition 3 exists in the layout but no volume claims it.
  if (windowsLetter)
    m.AddVolume(VolumeOn(number, 3, windowsLetter, u"NTFS", u"Windows", 90 * kGiB));
  m.AddVolume(VolumeOn(number, 4, 0, u"NTFS", u"Recovery", 80 * kMiB));
  // The caller gets a copy of the layout, so it can check the identifiers that the partition
  // entries were given.
  return disk;
}

TEST_F(VolumeProbeTest, EspWithoutLetterGetsZUntilCleared) {
  SimDisk disk = UefiWindowsDisk(0, machine, u'C');
  DiskInventory& inventory = BuildInventory();
  ASSERT_EQ(inventory.diskCount, 1);
  const DiskRecord& record = inventory.disks[0];
  ASSERT_EQ(record.slotCount, 4u);

  // Slots follow the order of the layout, so slot 0 is partition number 1, slot 1 is number 2 and
  // so on.
  const PartitionRecord& esp = record.partitions[0];
  EXPECT_EQ(esp.partitionNumber, 1u);
  EXPECT_EQ(esp.partitionStyle, win::PARTITION_STYLE_GPT_);
  EXPECT_TRUE(esp.bootCandidate);
  EXPECT_TRUE(esp.letterAssigned);
  EXPECT_EQ(esp.letter, u'Z');
  EXPECT_EQ(std::u16string(esp.assignedDrive), u"Z:");
  EXPECT_EQ(std::u16string(esp.fileSystem), u"FAT32");
  EXPECT_EQ(esp.freeBytes, 70 * kMiB);
  EXPECT_EQ(esp.startingOffset, 1 * kMiB);
  EXPECT_EQ(esp.partitionLength, 100 * kMiB);
  EXPECT_EQ(esp.partitionId, GuidBytes(disk.partitions[0].gptId));
  EXPECT_EQ(esp.partitionType, GuidBytes(kEspType));
  EXPECT_FALSE(esp.holdsWindows);
  // The new letter points at the raw partition: the disk number counts from 0, the partition
  // number from 1.
  EXPECT_EQ(machine.DosDevices().at(0).second, u"\\Device\\Harddisk0\\Partition1");
  EXPECT_TRUE(DriveLetterExists(u'Z'));

  // The MSR has no volume and is no boot candidate: layout fields only.
  const PartitionRecord& msr = record.partitions[1];
  // The partition number and type come from the disk layout, which is why they are filled in
  // although no volume answered for this partition.
  EXPECT_EQ(msr.partitionNumber, 2u);
  EXPECT_EQ(msr.partitionType, GuidBytes(kMsrType));
  EXPECT_EQ(msr.letter, 0);
  EXPECT_FALSE(msr.letterAssigned);
  EXPECT_EQ(msr.fileSystem[0], 0);

  const PartitionRecord& windows = record.partitions[2];
  EXPECT_EQ(windows.letter, u'C');
  EXPECT_TRUE(windows.holdsWindows);
  EXPECT_FALSE(windows.bootCandidate);
  EXPECT_EQ(std::u16string(windows.volumeLabel), u"Windows");
  EXPECT_EQ(windows.freeBytes, 90 * kGiB);

  // A data partition without a letter gets none.
  const PartitionRecord& recovery = record.partitions[3];
  EXPECT_EQ(std::u16string(recovery.volumeLabel), u"Recovery");
  EXPECT_EQ(recovery.letter, 0);
  EXPECT_FALSE(recovery.letterAssigned);
  EXPECT_FALSE(recovery.holdsWindows);

  // Clear has to undo two things: the temporary letter on the machine and the contents of the
  // records. The references taken above point into those records, so every check of the filled-in
  // values comes before this call.
  EXPECT_TRUE(inventory.Clear());
  EXPECT_FALSE(Defined(machine, u'Z'));
  EXPECT_FALSE(DriveLetterExists(u'Z'));
  EXPECT_EQ(inventory.diskCount, 0);
  EXPECT_EQ(inventory.disks[0].slotCount, 0u);
  EXPECT_EQ(inventory.disks[0].partitions[0].letter, 0);
}

// Two Windows disks each have an EFI partition without a letter, so each build needs two temporary
// letters. With Y taken by the CD-ROM drive, the first disk gets Z and the second skips Y and gets
// X.
TEST_F(VolumeProbeTest, TemporaryLettersComeDownFromZSkippingLettersInUse) {
  struct Case {
    char16_t taken;  // a CD-ROM drive's letter, or 0
    char16_t first, second;
  };
  for (const Case& c : {Case{0, u'Z', u'Y'}, Case{u'Y', u'Z', u'X'}, Case{u'Z', u'Y', u'X'}}) {
    SCOPED_TRACE(testing::Message() << char(c.taken));
    // A machine of its own for each case, so that letters defined or taken in one do not shift the
    // letters expected in the next.
    SimMachine m;
    ScopedPlatform scope(m);
    UefiWindowsDisk(0, m, u'C');
    UefiWindowsDisk(1, m, u'D');
    if (c.taken)
      m.AddDriveLetter({c.taken, win::DRIVE_CDROM_});
    DiskInventory& inventory = BuildInventory();
    ASSERT_EQ(inventory.diskCount, 2);
    EXPECT_EQ(inventory.disks[0].partitions[0].letter, c.first);
    EXPECT_EQ(inventory.disks[1].partitions[0].letter, c.second);
    // The drive text must name the same letter as the letter field.
    EXPECT_EQ(inventory.disks[1].partitions[0].assignedDrive[0], c.second);
    // Only the partition of the running Windows holds it.
    EXPECT_EQ(inventory.disks[1].partitions[2].letter, u'D');
    EXPECT_FALSE(inventory.disks[1].partitions[2].holdsWindows);

    // The letters were defined on this case's machine, so they are released while it is still the
    // current platform, before the end of the loop body destroys it.
    ReleaseInventory();
    EXPECT_TRUE(m.DosDevices().empty());
  }
}

TEST_F(VolumeProbeTest, MbrBootCandidatesAndLetters) {
  // Each of the four entries takes a different path: an active one with a volume but no letter,
  // the Windows one, a data one without a letter, and an active one that no volume claims.
  SimDisk disk = SataDisk(0, 100 * kGiB, win::PARTITION_STYLE_MBR_);
  disk.partitions = {
      MbrEntry(1, 1, 100, /*active=*/true),       // system reserved, no letter
      MbrEntry(2, 101, 50000),                    // Windows, C:
      MbrEntry(3, 50101, 20000),                  // data without a letter
      MbrEntry(4, 70101, 1000, /*active=*/true),  // second active entry, unformatted
  };
  machine.AddDisk(disk);
  machine.AddVolume(VolumeOn(0, 1, 0, u"NTFS", u"System Reserved", 60 * kMiB));
  machine.AddVolume(VolumeOn(0, 2, u'C', u"NTFS", u"", 10 * kGiB));
  machine.AddVolume(VolumeOn(0, 3, 0));
  DiskInventory& inventory = BuildInventory();
  const DiskRecord& record = inventory.disks[0];

  const PartitionRecord& reserved = record.partitions[0];
  EXPECT_TRUE(reserved.bootCandidate);
  // Letters are handed out in slot order here, so this partition gets Z and the raw one in slot 3
  // gets Y.
  EXPECT_EQ(reserved.letter, u'Z');
  EXPECT_TRUE(reserved.letterAssigned);
  EXPECT_EQ(std::u16string(reserved.volumeLabel), u"System Reserved");
  // An MBR partition is named by its starting offset: 1 MiB is 00 00 10 00 00 00 00 00.
  EXPECT_EQ(reserved.partitionId,
            (Identifier16{0, 0, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  // The type identifier is filled for GPT partitions only; for an MBR entry it stays all zero.
  EXPECT_EQ(reserved.partitionType, Identifier16{});

  EXPECT_EQ(record.partitions[1].letter, u'C');
  EXPECT_TRUE(record.partitions[1].holdsWindows);
  EXPECT_EQ(record.partitions[2].letter, 0);
  EXPECT_FALSE(record.partitions[2].letterAssigned);

  // A boot candidate no volume claims gets a letter onto its raw partition, and what the new
  // drive answers.
  const PartitionRecord& raw = record.partitions[3];
  EXPECT_EQ(raw.partitionNumber, 4u);
  EXPECT_EQ(raw.letter, u'Y');
  EXPECT_TRUE(raw.letterAssigned);
  // Exactly the two boot candidates caused a definition. The data partition without a letter did
  // not.
  EXPECT_EQ(machine.DosDevices().size(), 2u);
}

TEST_F(VolumeProbeTest, BootCandidateWithALetterKeepsIt) {
  SimDisk disk = SataDisk(0, 100 * kGiB, win::PARTITION_STYLE_MBR_);
  disk.partitions = {MbrEntry(1, 1, 50000, /*active=*/true)};
  machine.AddDisk(disk);
  machine.AddVolume(VolumeOn(0, 1, u'C'));
  DiskInventory& inventory = BuildInventory();
  EXPECT_EQ(inventory.disks[0].partitions[0].letter, u'C');
  EXPECT_FALSE(inventory.disks[0].partitions[0].letterAssigned);
  // Counts the calls instead of looking at the table, so a letter that was defined and then
  // removed again would also fail the test.
  EXPECT_EQ(machine.CountCalls("DefineDosDevice"), 0u);
}

// A volume mounted on a folder of D: is not on D:'s disk: taking D from its path would let the
// RAM disk's partition be named on the wrong disk. Only a drive root gives a letter.
TEST_F(VolumeProbeTest, FolderMountsGiveNoLetter) {
  // Disk 0 supplies the C: and D: whose folders serve as mount points for the volumes of disk 1.
  // Wrongly taking a letter from a path would give a partition of disk 1 the letter of a partition
  // on disk 0.
  SimDisk disk = SataDisk(0, 100 * kGiB, win::PARTITION_STYLE_MBR_);
  disk.partitions = {MbrEntry(1, 1, 50000), MbrEntry(2, 50001, 10000)};
  machine.AddDisk(disk);
  machine.AddVolume(VolumeOn(0, 1, u'C'));
  machine.AddVolume(VolumeOn(0, 2, u'D'));
  SimDisk second = SataDisk(1, 100 * kGiB, win::PARTITION_STYLE_MBR_);
  second.partitions = {MbrEntry(1, 1, 50000), MbrEntry(2, 50001, 10000, /*active=*/true),
                       MbrEntry(3, 60001, 10000)};
  machine.AddDisk(second);
  SimVolume data = VolumeOn(1, 1, 0);
  data.mountPoints = {u"D:\\mnt\\data\\"};
  machine.AddVolume(data);
  // This partition is active, so it is a boot candidate, unlike the data partition before it,
  // which stays without a letter.
  SimVolume boot = VolumeOn(1, 2, 0);
  boot.mountPoints = {u"C:\\boot\\"};
  machine.AddVolume(boot);
  // Has both a drive root, E:, and a folder path. The root decides and the folder is ignored.
  SimVolume both = VolumeOn(1, 3, u'E');
  both.mountPoints = {u"C:\\e\\"};
  machine.AddVolume(both);
  DiskInventory& inventory = BuildInventory();
  const PartitionRecord* slots = inventory.disks[1].partitions;
  EXPECT_EQ(slots[0].letter, 0);
  EXPECT_FALSE(slots[0].letterAssigned);
  // A boot partition reachable only through a folder is given a letter of its own.
  EXPECT_EQ(slots[1].letter, u'Z');
  EXPECT_TRUE(slots[1].letterAssigned);
  EXPECT_EQ(slots[2].letter, u'E');
}

TEST(DriveLetterAmong, OnlyADriveRootGivesALetter) {
  // A path counts only if it is exactly a letter, a colon and a backslash. "D:" lacks the
  // backslash, "1:\" has no letter, and a folder path listed first does not keep the search from
  // reaching "F:\" after it.
  struct Case {
    std::vector<std::u16string> paths;
    char16_t letter;
  } cases[] = {
      {.paths = {}, .letter = 0},
      {.paths = {u""}, .letter = 0},
      {.paths = {u"D:\\"}, .letter = u'D'},
      {.paths = {u"C:\\data\\", u"F:\\"}, .letter = u'F'},
      {.paths = {u"C:\\data\\", u"C:\\more\\"}, .letter = 0},
      {.paths = {u"D:"}, .letter = 0},
      {.paths = {u"1:\\"}, .letter = 0},
      {.paths = {u"\\\\?\\Volume{0}\\"}, .letter = 0},
  };
  for (const Case& c : cases) {
    // The case without paths is named separately because there is no first element to read. The
    // others are plain ASCII, so copying them character by character loses nothing.
    SCOPED_TRACE(c.paths.empty() ? std::string("(none)")
                                 : std::string(c.paths[0].begin(), c.paths[0].end()));
    EXPECT_EQ(DriveLetterAmong(c.paths), c.letter);
  }
}

TEST_F(VolumeProbeTest, NoTemporaryLetterWhenNoneIsFreeOrTheDefinitionFails) {
  UefiWindowsDisk(0, machine, u'C');
  // C: belongs to the Windows volume, so together with these 25 remote drives all 26 letters are
  // in use.
  for (char16_t l = u'A'; l <= u'Z'; ++l)
    if (l != u'C')
      machine.AddDriveLetter({l, win::DRIVE_REMOTE_});
  EXPECT_EQ(FindFreeLetter(), 0);
  DiskInventory& full = BuildInventory();
  EXPECT_EQ(full.disks[0].partitions[0].letter, 0);
  EXPECT_FALSE(full.disks[0].partitions[0].letterAssigned);
  // The volume's own facts are still recorded.
  EXPECT_EQ(std::u16string(full.disks[0].partitions[0].fileSystem), u"FAT32");
  // With no letter free, the definition is not even attempted.
  EXPECT_EQ(machine.CountCalls("DefineDosDevice"), 0u);

  SimMachine other;
  ScopedPlatform scope(other);
  UefiWindowsDisk(0, other, u'C');
  // Here letters are free but defining one fails. The record must then look as if no letter had
  // been chosen: a letter left in it would name a drive that does not exist.
  other.FailCall("DefineDosDevice", win::ERROR_ACCESS_DENIED_);
  DiskInventory& failed = BuildInventory();
  EXPECT_EQ(failed.disks[0].partitions[0].letter, 0);
  EXPECT_FALSE(failed.disks[0].partitions[0].letterAssigned);
  EXPECT_EQ(failed.disks[0].partitions[0].assignedDrive[0], 0);
  ReleaseInventory();
}

TEST_F(VolumeProbeTest, WindowsPartitionNeedsBothTheKernelAndTheWindowsDirectory) {
  UefiWindowsDisk(0, machine, u'C');
  // The Windows volume stays on C: and only the reported Windows directory moves to D:. One source
  // that disagrees is enough to leave the partition unmarked.
  machine.SetWindowsDirectory(u"D:\\Windows");
  EXPECT_FALSE(BuildInventory().disks[0].partitions[2].holdsWindows);
}

TEST_F(VolumeProbeTest, VolumeListThatCannotStartLeavesTheSlotsEmpty) {
  UefiWindowsDisk(0, machine, u'C');
  // Without the volume list the slots are counted but not filled: even the partition number, which
  // needs no volume, stays 0. The EFI partition gets no letter either, although a boot candidate
  // without a volume does get one when the list can be read.
  machine.FailCall("ListVolumes", win::ERROR_ACCESS_DENIED_);
  DiskInventory& inventory = BuildInventory();
  ASSERT_EQ(inventory.diskCount, 1);
  EXPECT_EQ(inventory.disks[0].slotCount, 4u);
  EXPECT_EQ(inventory.disks[0].partitions[0].partitionNumber, 0u);
  EXPECT_EQ(inventory.disks[0].partitions[2].letter, 0);
  EXPECT_EQ(machine.CountCalls("DefineDosDevice"), 0u);
}

TEST_F(VolumeProbeTest, BootSectorMarks) {
  // No volumes are added, so the marks can come only from the partitions' boot sectors.
  SimDisk disk = SataDisk(0, 100 * kGiB, win::PARTITION_STYLE_MBR_);
  disk.partitions = {MbrEntry(1, 1, 1000), MbrEntry(2, 1001, 1000), MbrEntry(3, 2001, 1000),
                     MbrEntry(4, 3001, 1000)};
  disk.partitions[0].oemName = "-FVE-FS-";
  // Sets the general mark without the BitLocker one, which keeps the two flags from being treated
  // as the same.
  disk.partitions[1].oemName = "MSWIN4.1";
  disk.partitions[2].fileSystem = "NTFS";
  disk.partitions[3].fileSystem = "exFAT";
  machine.AddDisk(disk);
  DiskInventory& inventory = BuildInventory();
  // BitLocker's own mark is told apart: it alone decides where WMI cannot.
  const bool expected[] = {true, true, false, false};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(inventory.disks[0].partitions[i].bootSectorMarked, expected[i]);
    // BitLocker's mark implies the general one, but not the other way round: slot 0 has both, slot
    // 1 only the general one.
    EXPECT_EQ(inventory.disks[0].partitions[i].bitLockerMarked, i == 0);
  }
}

TEST_F(VolumeProbeTest, DriveLetterTests) {
  machine.AddDisk(SataDisk(0, 100 * kGiB, win::PARTITION_STYLE_MBR_));
  machine.AddVolume(VolumeOn(0, 1, u'C'));
  // A removable USB disk gives a letter that exists but is not fixed, and so does the CD-ROM drive
  // at F:.
  SimDisk stick = SataDisk(1, 16 * kGiB, win::PARTITION_STYLE_MBR_);
  stick.busType = win::BusTypeUsb;
  stick.removableMedia = true;
  machine.AddDisk(stick);
  machine.AddVolume(VolumeOn(1, 1, u'E', u"FAT32"));
  machine.AddDriveLetter({u'F', win::DRIVE_CDROM_});

  struct Case {
    char16_t letter;
    bool exists, fixed;
  };
  // Covers the edges of the accepted range: zero, a digit, a letter nobody uses, lower case, and
  // '[', the character right after 'Z'. Lower case counts as the same drive, so 'c' answers like
  // 'C'.
  const Case cases[] = {
      {0, false, false},  {u'5', false, false}, {u'Q', false, false}, {u'C', true, true},
      {u'c', true, true}, {u'E', true, false},  {u'F', true, false},  {u'[', false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.letter));
    EXPECT_EQ(DriveLetterExists(c.letter), c.exists);
    EXPECT_EQ(IsFixedDriveLetter(c.letter), c.fixed);
  }
}

TEST_F(VolumeProbeTest, SystemDiskNumber) {
  // Two ways lead to the number: asking the volume for its device number, and, when that fails,
  // reading its extents. The extents answer only if they name a single disk; two disks or none
  // give -1.
  struct Case {
    const char* name;
    std::vector<SimExtentRef> extents;
    bool deviceNumberFails;
    int32_t expected;
  };
  const Case cases[] = {
      {"on disk 0", {{0, 1}}, false, 0},
      {"on disk 1", {{1, 1}}, false, 1},
      {"from the extents", {{1, 1}}, true, 1},
      {"spanning two disks", {{0, 2}, {1, 2}}, true, -1},
      {"on no disk", {}, true, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimMachine m;
    // Lasts for one case only. The check after the loop is about the fixture's own machine, to
    // which this test adds nothing.
    ScopedPlatform scope(m);
    for (uint32_t n : {0u, 1u}) {
      SimDisk disk = SataDisk(n, 100 * kGiB, win::PARTITION_STYLE_MBR_);
      disk.partitions = {MbrEntry(1, 1, 1000), MbrEntry(2, 1001, 1000)};
      m.AddDisk(disk);
    }
    SimVolume c_ = VolumeOn(0, 1, u'C');
    // Replaces the extents that VolumeOn set, so the volume keeps the letter C: while the disk
    // under it changes from case to case.
    c_.extents = c.extents;
    if (c.deviceNumberFails)
      c_.failing["GetDeviceNumber"] = win::ERROR_INVALID_FUNCTION_;
    m.AddVolume(c_);
    EXPECT_EQ(SystemDiskNumber(), c.expected);
  }
  // No volume under the Windows letter at all.
  EXPECT_EQ(SystemDiskNumber(), -1);
}

TEST_F(VolumeProbeTest, SystemDiskBootLetterTakesOnlyTheFirstCandidate) {
  // Windows goes on disk 1 and another bootable disk takes number 0, so code that simply took the
  // first disk would answer D instead of Z.
  UefiWindowsDisk(1, machine, u'C');
  SimDisk other = SataDisk(0, 100 * kGiB, win::PARTITION_STYLE_MBR_);
  other.partitions = {MbrEntry(1, 1, 50000, /*active=*/true)};
  machine.AddDisk(other);
  machine.AddVolume(VolumeOn(0, 1, u'D'));
  // Disk 0's active partition has a letter, but Windows is on disk 1, whose ESP got Z.
  EXPECT_EQ(SystemDiskBootLetter(BuildInventory()), u'Z');

  // With the ESP's letter gone, a later boot candidate with a letter is not tried.
  SimMachine m;
  ScopedPlatform scope(m);
  SimDisk disk = SataDisk(0, 100 * kGiB, win::PARTITION_STYLE_GPT_);
  // Two EFI partitions make two boot candidates on the Windows disk: the first without a letter,
  // the second with S:.
  disk.partitions = {GptEntry(1, 1, 100, kEspType, "FAT32"),
                     GptEntry(2, 101, 100, kEspType, "FAT32"),
                     GptEntry(3, 201, 50000, kBasicDataType)};
  m.AddDisk(disk);
  m.AddVolume(VolumeOn(0, 1, 0, u"FAT32"));
  m.AddVolume(VolumeOn(0, 2, u'S', u"FAT32"));
  m.AddVolume(VolumeOn(0, 3, u'C'));
  // Keeps the first candidate from getting a temporary letter, so its letter stays 0.
  m.FailCall("DefineDosDevice", win::ERROR_ACCESS_DENIED_);
  DiskInventory& inventory = BuildInventory();
  // Shows that a usable letter was there, so the 0 below comes from stopping at the first
  // candidate and not from a lack of letters.
  EXPECT_EQ(inventory.disks[0].partitions[1].letter, u'S');
  EXPECT_EQ(SystemDiskBootLetter(inventory), 0);
  EXPECT_EQ(inventory.BootPartitionLetter(0), 0);
  ReleaseInventory();
}

}  // namespace
}  // namespace lwp
