// The common machine shapes of tests/machines, from start-up facts to the full inventory,
// compared field by field with what each machine's description implies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "disk/disk_inventory.h"
#include "disk/system_disk.h"
#include "disk/windows_installation.h"
#include "disk_machine.h"
#include "system/system_environment.h"
#include "tests/support/machine.h"
#include "text/guid_text.h"
#include "text/wide.h"

namespace lwp {
namespace {

// Text that does not parse is recorded as a failure but still yields a zero identifier, so a
// typing error in the table is reported with the text at fault.
Identifier16 GuidId(const char16_t* text) {
  Identifier16 id = {};
  std::optional<Guid> guid = ParseGuidText(text);
  EXPECT_TRUE(guid) << ToUtf8(text);
  if (guid)
    guid->ToBytes(id.data());
  return id;
}

Identifier16 OffsetId(uint64_t offset) {
  Identifier16 id = {};
  // Lowest byte first: 101 MiB is 0x06500000, which gives 00 00 50 06 and then zeros.
  for (int i = 0; i < 8; ++i) id[i] = uint8_t(offset >> (8 * i));
  return id;
}

Identifier16 SignatureId(uint32_t signature) {
  Identifier16 id = {};
  // The signature 0x8C1F7E45 becomes 45 7E 1F 8C, followed by twelve zeros.
  for (int i = 0; i < 4; ++i) id[i] = uint8_t(signature >> (8 * i));
  return id;
}

// Values for the type column of the GPT slots. MBR slots leave that column null, and ExpectSlot
// then wants a zero type.
const char16_t kEsp[] = u"{C12A7328-F81F-11D2-BA4B-00A0C93EC93B}";
const char16_t kMsr[] = u"{E3C9E316-0B5C-4DB8-817D-F92DF00215AE}";
const char16_t kBasic[] = u"{EBD0A0A2-B9E5-4433-87C0-68B6B72699C7}";
const char16_t kRecovery[] = u"{DE94BBA4-06D1-4D40-A16A-BFD50179D6AC}";

// One slot as the description implies it. GPT slots name their id and type GUIDs; MBR slots
// (id null) are named by their offset.
struct Slot {
  // The index is the position in the record's partitions and counts from 0, while the partition
  // number counts from 1.
  int index;
  uint32_t number;
  char16_t letter;
  bool bootCandidate, letterAssigned, holdsWindows;
  // The units are mixed: offset and length are in MiB and multiplied out in ExpectSlot, but the
  // free space is in bytes and compared as it is.
  uint64_t offsetMiB, lengthMiB, freeBytes;
  std::u16string label, fileSystem;
  const char16_t* id = nullptr;
  const char16_t* type = nullptr;
};

struct Disk {
  int32_t number;
  // 0 for MBR and 1 for GPT. ExpectSlot checks the same value in each described slot.
  uint32_t style;
  uint64_t size;
  std::u16string model;
  Identifier16 diskId;
  // Counts the layout entries, empty ones included: the bios-win7 disk has 4 but describes only
  // two slots.
  uint32_t slotCount;
  std::vector<Slot> slots;  // the others stay zero
};

// What one machine should show. The name also selects the machine to install, so it must be one
// that InstalledMachine knows.
struct Shape {
  const char* name;
  bool uefi, winPe;
  char16_t windowsLetter;
  // -1 if the system volume lies on no disk; the boot letter below is then 0.
  int32_t systemDisk;
  char16_t systemBootLetter;
  std::vector<Disk> disks;
};

// Checks every field of a filled slot against the table. The style comes from the disk, since the
// slots in the table do not repeat it.
void ExpectSlot(const PartitionRecord& r, const Slot& s, uint32_t style) {
  EXPECT_EQ(r.partitionNumber, s.number);
  EXPECT_EQ(r.letter, s.letter);
  EXPECT_EQ(r.bootCandidate, s.bootCandidate);
  // No shape has a marked boot sector, so this is fixed here and is not a column of the table.
  EXPECT_FALSE(r.bootSectorMarked);
  EXPECT_EQ(r.letterAssigned, s.letterAssigned);
  EXPECT_EQ(r.partitionStyle, style);
  EXPECT_EQ(r.holdsWindows, s.holdsWindows);
  EXPECT_EQ(r.startingOffset, s.offsetMiB * kMiB);
  EXPECT_EQ(r.partitionLength, s.lengthMiB * kMiB);
  EXPECT_EQ(r.freeBytes, s.freeBytes);
  EXPECT_EQ(std::u16string(r.volumeLabel), s.label);
  EXPECT_EQ(std::u16string(r.fileSystem), s.fileSystem);
  // A null id means an MBR slot, identified by its offset and without a type. A GPT slot must
  // therefore name both GUIDs, since the type is parsed as soon as an id is there.
  if (s.id) {
    EXPECT_EQ(r.partitionId, GuidId(s.id));
    EXPECT_EQ(r.partitionType, GuidId(s.type));
  } else {
    EXPECT_EQ(r.partitionId, OffsetId(s.offsetMiB * kMiB));
    EXPECT_EQ(r.partitionType, Identifier16{});
  }
  // Only a letter that the inventory defined itself appears here, as in Z: for the boot partition.
  // C: was there before, so its slot has a letter but an empty assigned drive.
  std::u16string assigned = s.letterAssigned ? std::u16string{s.letter, u':'} : u"";
  EXPECT_EQ(std::u16string(r.assignedDrive), assigned);
}

// Disks stand in inventory order, because they are compared by position. Within a disk, offsets
// and lengths fit together: on uefi-win10 partition 3 starts at 117 MiB and is 476292 MiB long, so
// partition 4 starts at 476409.
std::vector<Shape> Shapes() {
  return {
      {"uefi-win10",
       true,
       false,
       u'C',
       0,
       u'Z',
       {{0,
         1,
         500107862016,
         u"Samsung SSD 860 EVO 500GB",
         GuidId(u"{9823beb1-e6ba-4ad7-8de4-5321ad915a36}"),
         4,
         {{0, 1, u'Z', true, true, false, 1, 100, 72 * kMiB, u"", u"FAT32",
           u"{566bf9d7-c55a-45f8-91a6-e55e9b9b1325}", kEsp},
          {1, 2, 0, false, false, false, 101, 16, 0, u"", u"",
           u"{5d96cf7f-265b-4da9-8f0c-26ef4243ed52}", kMsr},
          {2, 3, u'C', false, false, true, 117, 476292, 318 * kGiB, u"", u"NTFS",
           u"{5e6a0a2e-dd70-434d-81d7-7cffb7decc0c}", kBasic},
          {3, 4, 0, false, false, false, 476409, 529, 87 * kMiB, u"", u"NTFS",
           u"{b37523a5-3b4a-4ee2-8463-513755ac0ecd}", kRecovery}}}}},
      {"bios-win7",
       false,
       false,
       u'C',
       0,
       u'Z',
       // The product's 25 bytes run on into the revision that follows it.
       {{0,
         0,
         500107862016,
         u"WDC WD5000AAKX-00ERMA0 15",
         SignatureId(0x8C1F7E45),
         4,
         {{0, 1, u'Z', true, true, false, 1, 100, 71 * kMiB, u"System Reserved", u"NTFS"},
          {1, 2, u'C', false, false, true, 101, 476838, 402 * kGiB, u"", u"NTFS"}}}}},
      {"uefi-win7",
       true,
       false,
       u'C',
       0,
       u'Z',
       {{0,
         1,
         256060514304,
         u"KINGSTON SA400S37240G SBF",
         GuidId(u"{0e46c215-b5fa-4b0c-9b18-bd763f20134c}"),
         3,
         {{0, 1, u'Z', true, true, false, 1, 100, 74 * kMiB, u"", u"FAT32",
           u"{d1784030-35c9-48c4-a68d-c8f46a423cf9}", kEsp},
          {1, 2, 0, false, false, false, 101, 128, 0, u"", u"",
           u"{af5d8bb0-9f2e-4ea4-b658-90e0f94855d0}", kMsr},
          {2, 3, u'C', false, false, true, 229, 243968, 176 * kGiB, u"", u"NTFS",
           u"{699f071a-5fd8-4665-a9df-dec6baecde5b}", kBasic}}}}},
      // Inside WinPE nothing holds the running system (it is on X:, a RAM disk), and the
      // system volume lies on no disk.
      {"winpe-two-disks",
       true,
       true,
       u'X',
       -1,
       0,
       {{0,
         1,
         512110190592,
         u"Samsung SSD 970 EVO Plus",
         GuidId(u"{84d0c3f0-b2e7-4ae0-aee4-5145f585675f}"),
         4,
         {{0, 1, u'Z', true, true, false, 1, 100, 70 * kMiB, u"", u"FAT32",
           u"{26ad41ef-88c2-49d9-b7c9-90fad57dcafd}", kEsp},
          {1, 2, 0, false, false, false, 101, 16, 0, u"", u"",
           u"{0e0bc896-afbe-49a6-adbb-8cb8ef65ed78}", kMsr},
          {2, 3, u'C', false, false, false, 117, 487738, 281 * kGiB, u"", u"NTFS",
           u"{da0aea0e-aa72-470b-9d63-d2a5d1764460}", kBasic},
          {3, 4, 0, false, false, false, 487855, 529, 90 * kMiB, u"", u"NTFS",
           u"{d1773781-5438-45b5-87bd-a21c604af42a}", kRecovery}}},
        {1,
         1,
         1000204886016,
         u"ST1000DM010-2EP102 CC43 Z",
         GuidId(u"{cc31d7b9-0ff1-41f0-bed5-ce26af1ac6da}"),
         3,
         {{0, 1, u'Y', true, true, false, 1, 100, 73 * kMiB, u"", u"FAT32",
           u"{aa5bf365-1867-4db7-9c80-f9be67fd4c1e}", kEsp},
          {1, 2, 0, false, false, false, 101, 16, 0, u"", u"",
           u"{70faf36f-b78e-4a4f-aa39-4aba6a42ed19}", kMsr},
          {2, 3, u'D', false, false, false, 117, 953751, 655 * kGiB, u"Data", u"NTFS",
           u"{0f4bf777-e103-4fe1-8a1a-b21554c6c4b3}", kBasic}}}}},
  };
}

TEST(MachineShapes, StartupFactsAndInventoryMatchEachShape) {
  for (const Shape& shape : Shapes()) {
    SCOPED_TRACE(shape.name);
    // Installs the named machine for this round only, so the start-up facts, the system disk and
    // the inventory are all read from the same one.
    InstalledMachine machine(shape.name);
    const SystemEnvironment env = StartEnvironment();
    EXPECT_EQ(env.firmwareIsUefi, shape.uefi);
    EXPECT_EQ(env.insideWinPE, shape.winPe);
    EXPECT_EQ(env.windowsDrive, shape.windowsLetter);
    EXPECT_EQ(SystemDiskNumber(), shape.systemDisk);

    std::unique_ptr<DiskInventory> built = DiskInventory::Build();
    // Refers to the object that built owns, so it must not be used once built is reset at the end
    // of the round.
    DiskInventory& inventory = *built;
    // An ASSERT, because the loop below indexes the records by the expected count. A mismatch ends
    // the whole test, and the shapes after this one are not checked.
    ASSERT_EQ(inventory.diskCount, int32_t(shape.disks.size()));
    for (size_t d = 0; d < shape.disks.size(); ++d) {
      const Disk& want = shape.disks[d];
      const DiskRecord& got = inventory.disks[d];
      SCOPED_TRACE(testing::Message() << "disk " << want.number);
      EXPECT_EQ(got.diskNumber, want.number);
      EXPECT_EQ(got.partitionStyle, want.style);
      EXPECT_EQ(got.diskSize, want.size);
      EXPECT_EQ(std::u16string(got.model), want.model) << ToUtf8(got.model);
      EXPECT_EQ(got.diskId, want.diskId);
      ASSERT_EQ(got.slotCount, want.slotCount);
      // Marks the slots that the table describes. The rest must be entirely zero, and that is
      // checked up to kSlotsPerDisk, thus also beyond the disk's slotCount.
      std::vector<bool> described(kSlotsPerDisk, false);
      for (const Slot& slot : want.slots) {
        SCOPED_TRACE(testing::Message() << "slot " << slot.index);
        ExpectSlot(got.partitions[slot.index], slot, want.style);
        described[slot.index] = true;
      }
      for (int i = 0; i < kSlotsPerDisk; ++i) {
        if (described[i])
          continue;
        EXPECT_TRUE(got.partitions[i] == PartitionRecord{}) << "slot " << i;
      }
    }
    // Has to come before the reset: the boot letter is read from the inventory, and for these
    // shapes it is a temporary one that goes away with it.
    EXPECT_EQ(SystemDiskBootLetter(inventory), shape.systemBootLetter);

    // Every temporary letter goes with the inventory.
    built.reset();
    EXPECT_TRUE(machine->DosDevices().empty());
  }
}

// Probes by drive letter alone, without building an inventory. The two installations differ in
// version, 10.0.19041 on C: and 6.1.7601 on D:, so an answer taken from the wrong drive would
// show.
TEST(MachineShapes, WindowsInstallationsSeenFromWinPe) {
  InstalledMachine machine("winpe-two-disks");
  struct Case {
    char16_t letter;
    bool found;
    uint32_t major, minor, build;
  };
  // X: is the WinPE itself: it has winload.efi but no winload.exe, so it is no installation.
  const Case cases[] = {
      {u'C', true, 10, 0, 19041}, {u'D', true, 6, 1, 7601}, {u'X', false, 0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(char(c.letter));
    // Reset for each case, so that the zeros expected for X: cannot be hidden by the version found
    // on D: just before.
    uint32_t major = 0, minor = 0, build = 0;
    EXPECT_EQ(ProbeWindowsInstallation(c.letter, major, minor, build), c.found);
    EXPECT_EQ(major, c.major);
    EXPECT_EQ(minor, c.minor);
    EXPECT_EQ(build, c.build);
  }
}

}  // namespace
}  // namespace lwp
