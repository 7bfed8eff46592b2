/*
 * Builds a simulated machine from a JSON description and checks that its disk, partition and
 * volume requests answer with the bytes, sizes and errors expected of Windows. Device tests open a
 * path such as \\.\PhysicalDrive0 or \\.\D: and query or read through the returned handle, while
 * volume and letter tests ask the machine's storage interface by name. Both views come from the
 * same description, so a partition offset given there has to reappear in layouts, extents and
 * sector reads. Each fixture test gets a fresh machine, so letters defined or files put in one
 * test do not reach the next.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/files.h"
#include "platform/sim/sim_machine.h"
#include "tests/support/machine.h"
#include "tests/support/result_value.h"
#include "text/wide.h"

namespace lwp {
namespace {

using namespace win;

// Reads four bytes as a little-endian number: D4 C3 B2 A1 gives 0xA1B2C3D4. The top byte is
// widened before the shift because a byte promotes to signed int, where a value of 0x80 or more
// shifted by 24 would reach the sign bit. Nothing checks the range, so the caller must have at
// least i + 4 bytes.
uint32_t At32(const std::vector<uint8_t>& b, size_t i) {
  return uint32_t(b[i] | b[i + 1] << 8 | b[i + 2] << 16 | uint32_t(b[i + 3]) << 24);
}

// Two disks: an MBR disk with a data volume mounted in a folder of D:, and a GPT disk whose
// second and third partitions hold one volume spread over both disks.
const char* kTwoDisks = R"({
  "disks": [
    {"number": 0, "bus": "sata", "vendor": "ATA", "product": "ST2000DM008-2FR1", "revision": "0001",
     "serial": "ZFL0ABCD", "size": "2 GiB", "style": "mbr", "signature": "0xA1B2C3D4",
     "partitions": [
       {"number": 1, "offset": "1 MiB", "length": "100 MiB", "type": "ntfs", "active": true, "fileSystem": "NTFS"},
       {"number": 2, "offset": "101 MiB", "length": "500 MiB", "type": "fat32", "fileSystem": "FAT32"},
       {"number": 3, "offset": "601 MiB", "length": "100 MiB", "type": "ntfs", "oem": "-FVE-FS-"},
       {"number": 0, "offset": 0, "length": 0, "type": "empty"}],
     "failing": {"GetDriveGeometryEx": 1, "GetLengthInfo": 1}},
    {"number": 1, "bus": "usb", "removableMedia": true, "product": "Flash Disk", "size": "4 GiB",
     "style": "gpt", "diskId": "{11111111-2222-3333-4444-555555555555}", "gptRevision": "0x00010001",
     "partitions": [
       {"number": 1, "offset": "1 MiB", "length": "1 GiB", "type": "basic", "id": "{AAAAAAAA-0000-0000-0000-000000000001}", "fileSystem": "exFAT"},
       {"number": 2, "offset": "1025 MiB", "length": "1 GiB", "type": "ldm-data", "id": "{AAAAAAAA-0000-0000-0000-000000000002}"},
       {"number": 3, "offset": "2049 MiB", "length": "1 GiB", "type": "basic", "id": "{AAAAAAAA-0000-0000-0000-000000000003}"}]}
  ],
  "volumes": [
    {"guid": "{00000000-0000-0000-0000-0000000000d0}", "disk": 0, "partition": 2, "letter": "d", "fileSystem": "FAT32", "label": "DATA", "freeBytes": "400 MiB"},
    {"guid": "{00000000-0000-0000-0000-0000000000a0}", "disk": 0, "partition": 1, "mountPoints": ["d:\\mnt\\data\\"], "label": "Inner"},
    {"guid": "{00000000-0000-0000-0000-0000000000b0}", "disk": 1, "partition": 1, "letter": "F", "fileSystem": "exFAT"},
    {"guid": "{00000000-0000-0000-0000-0000000000c0}", "extents": [{"disk": 0, "partition": 3}, {"disk": 1, "partition": 2}], "letter": "S"},
    {"guid": "{00000000-0000-0000-0000-0000000000e0}", "letter": "X", "driveType": "ramdisk"}
  ],
  "letters": [{"letter": "E", "driveType": "cdrom"}, {"letter": "N", "driveType": "remote"}]
})";

class SimDevices : public ::testing::Test {
 protected:
  SimDevices() : m(MachineFromJson(kTwoDisks)) {}
  // Asks for access 0 and shares both reading and writing, so several handles on one device can
  // coexist. A device that was not described comes back as a failed Result, which is why tests
  // check the result before using the handle, or expect it to be false.
  Result<std::unique_ptr<Handle>> Open(const std::u16string& path) {
    return m->files().CreateFile(path, 0, FILE_SHARE_READ_ | FILE_SHARE_WRITE_, OPEN_EXISTING_, 0);
  }
  std::unique_ptr<SimMachine> m;
};

TEST_F(SimDevices, DescriptorBytesAreLaidOutAsWindowsLaysThemOut) {
  auto disk = Open(u"\\\\.\\PhysicalDrive0");
  ASSERT_TRUE(disk);
  auto full = (*disk)->QueryStorageDeviceDescriptor(4096);
  ASSERT_TRUE(full);
  // The length is explicit because the text holds NULs that would otherwise end it early. It adds
  // up as 4 + 17 + 5 + 9 = 35, each part with its own NUL. The literal is split before 0001
  // because digits directly after \0 would be read as part of the octal escape.
  const std::string strings(
      "ATA\0ST2000DM008-2FR1\0"
      "0001\0ZFL0ABCD\0",
      35);
  // The strings follow a 40-byte fixed part, so the whole answer is 75 bytes. Each offset below is
  // the previous one plus the previous string with its NUL: 40, 40 + 4 = 44, 44 + 17 = 61, 61 + 5
  // = 66.
  ASSERT_EQ(40u + strings.size(), full->size());
  EXPECT_EQ(40u, At32(*full, 0));           // Version
  EXPECT_EQ(full->size(), At32(*full, 4));  // Size
  EXPECT_EQ(0, (*full)[10]);                // RemovableMedia
  EXPECT_EQ(40u, At32(*full, 12));          // VendorIdOffset
  EXPECT_EQ(44u, At32(*full, 16));          // ProductIdOffset
  EXPECT_EQ(61u, At32(*full, 20));          // ProductRevisionOffset
  EXPECT_EQ(66u, At32(*full, 24));          // SerialNumberOffset
  EXPECT_EQ(BusTypeSata, At32(*full, 28));
  EXPECT_EQ(0u, At32(*full, 32));  // RawPropertiesLength
  EXPECT_EQ(0, std::memcmp(full->data() + 40, strings.data(), strings.size()));
  // An 8-byte header query answers the header only, with the whole size in it.
  auto header = (*disk)->QueryStorageDeviceDescriptor(8);
  ASSERT_EQ(8u, header->size());
  EXPECT_EQ(full->size(), At32(*header, 4));

  auto usb = Open(u"\\\\.\\PhysicalDrive1");
  auto d = (*usb)->QueryStorageDeviceDescriptor(4096);
  // This disk is described with removableMedia and without a vendor. A missing string takes no
  // room and has offset 0, so the product moves up to offset 40 instead of following an empty
  // vendor.
  EXPECT_EQ(1, (*d)[10]);
  EXPECT_EQ(0u, At32(*d, 12));   // no vendor reported
  EXPECT_EQ(40u, At32(*d, 16));  // the product is the first string
  EXPECT_EQ(BusTypeUsb, At32(*d, 28));
  auto fs = (*usb)->QueryFsDeviceInformation();
  EXPECT_EQ(FILE_DEVICE_DISK_, fs->deviceType);
  EXPECT_EQ(FILE_REMOVABLE_MEDIA_, fs->characteristics);
}

TEST_F(SimDevices, SectorsCarrySignaturesHeadersAndOemNames) {
  auto mbr = Open(u"\\\\.\\PhysicalDrive0");
  auto sector0 = (*mbr)->Read(512);
  // An MBR keeps its disk signature at byte 440 of the first sector, least significant byte first.
  EXPECT_EQ(0xA1B2C3D4u, At32(*sector0, 440));
  struct Case {
    uint64_t offset;
    const char* oem;
  } cases[] = {
      {1 * 1048576, "NTFS    "}, {101 * 1048576ull, "MSDOS5.0"}, {601 * 1048576ull, "-FVE-FS-"}};
  // A boot sector starts with a three-byte jump, and the eight-character OEM name follows in bytes
  // 3 to 10, padded with spaces. The first two names follow from the described file system; the
  // third partition has none and takes its name from the oem field.
  for (const Case& c : cases) {
    ASSERT_TRUE((*mbr)->SeekFromStart(int64_t(c.offset)));
    auto s = (*mbr)->Read(512);
    EXPECT_EQ(std::string(c.oem), std::string(s->begin() + 3, s->begin() + 11));
  }
  // Device reads go by whole sectors.
  ASSERT_TRUE((*mbr)->SeekFromStart(3));
  // The seek to byte 3 itself succeeds; it is the read from an unaligned position that is refused.
  EXPECT_EQ(ERROR_INVALID_PARAMETER_, (*mbr)->Read(512).error());

  auto gpt = Open(u"\\\\.\\PhysicalDrive1");
  // The GPT header lies in the second sector, after the protective MBR. Its own size, 92, is at
  // byte 12, and the disk GUID starts at byte 56 with its first field stored little-endian.
  ASSERT_TRUE((*gpt)->SeekFromStart(512));
  auto header = (*gpt)->Read(512);
  EXPECT_EQ("EFI PART", std::string(header->begin(), header->begin() + 8));
  EXPECT_EQ(0x00010001u, At32(*header, 8));  // the revision the description asked for
  EXPECT_EQ(92u, At32(*header, 12));
  EXPECT_EQ(0x11111111u, At32(*header, 56));
  ASSERT_TRUE((*gpt)->SeekFromStart(1048576));
  auto boot = (*gpt)->Read(512);
  EXPECT_EQ("EXFAT   ", std::string(boot->begin() + 3, boot->begin() + 11));
}

TEST_F(SimDevices, LayoutsSizesAndFailingRequests) {
  auto disk = Open(u"\\\\.\\PhysicalDrive0");
  // The answer needs 48 bytes of header and 144 for each entry, here 48 + 4 * 144 = 624. One byte
  // less must fail as a whole rather than return three entries.
  EXPECT_EQ(ERROR_INSUFFICIENT_BUFFER_, (*disk)->GetDriveLayoutEx(48 + 144 * 4 - 1).error());
  auto layout = (*disk)->GetDriveLayoutEx(48 + 144 * 4);
  ASSERT_TRUE(layout);
  EXPECT_EQ(PARTITION_STYLE_MBR_, layout->partitionStyle);
  ASSERT_EQ(4u, layout->partitionCount);
  EXPECT_TRUE(layout->partitionEntry[0].mbrBootIndicator);
  EXPECT_EQ(0x0C, layout->partitionEntry[1].mbrPartitionType);
  // The described empty slot still counts as an entry, with number and length 0, so code walking a
  // layout has to skip such entries itself.
  EXPECT_EQ(0u, layout->partitionEntry[3].partitionNumber);
  EXPECT_EQ(0, layout->partitionEntry[3].partitionLength);
  // The first two size requests fail on this disk; the others answer.
  EXPECT_FALSE((*disk)->GetDriveGeometryExDiskSize());
  EXPECT_FALSE((*disk)->GetLengthInfo());
  EXPECT_EQ(2ull << 30, ValueOf((*disk)->GetPartitionInfoLength()));
  EXPECT_EQ(2ull << 30, ValueOf((*disk)->GetPartitionInfoExLength()));
  auto geometry = (*disk)->GetDriveGeometry();
  // The cylinder count is rounded down: 2147483648 / 8225280 gives 261, and the remainder is lost.
  // The size computed back from the geometry is therefore smaller than the disk, unlike the two
  // partition lengths above.
  EXPECT_EQ(int64_t((2ull << 30) / (255 * 63 * 512)), geometry->cylinders);
  EXPECT_EQ(StorageDeviceNumber({FILE_DEVICE_DISK_, 0, 0}).deviceNumber,
            ValueOf((*disk)->GetDeviceNumber())->deviceNumber);
  EXPECT_FALSE(Open(u"\\\\.\\PhysicalDrive7"));
}

TEST_F(SimDevices, VolumesAnswerTheirDiskAndExtents) {
  auto d = Open(u"\\\\.\\D:");
  ASSERT_TRUE(d);
  auto number = (*d)->GetDeviceNumber();
  ASSERT_TRUE(number);
  EXPECT_EQ(0u, number->deviceNumber);
  EXPECT_EQ(2u, number->partitionNumber);
  // Without a trailing backslash the volume name opens the volume device. The storage calls in the
  // next test take the same kind of name with the backslash.
  auto byName = Open(u"\\\\?\\Volume{00000000-0000-0000-0000-0000000000a0}");
  EXPECT_EQ(1u, ValueOf((*byName)->GetDeviceNumber())->partitionNumber);
  // A volume spread over two disks has no single device number, and one extent is not room
  // enough.
  auto spanned = Open(u"\\\\.\\S:");
  EXPECT_FALSE((*spanned)->GetDeviceNumber());
  // The buffer size is given in extents. Both are needed here, and the second must carry the
  // offset of partition 2 on disk 1, 1025 MiB, not a position within the volume.
  EXPECT_EQ(ERROR_MORE_DATA_, (*spanned)->GetVolumeDiskExtents(1).error());
  auto extents = (*spanned)->GetVolumeDiskExtents(2);
  ASSERT_EQ(2u, extents->size());
  EXPECT_EQ(1u, (*extents)[1].diskNumber);
  EXPECT_EQ(1025 * 1048576ll, (*extents)[1].startingOffset);
  // The RAM disk lies on no disk at all.
  auto x = Open(u"\\\\.\\X:");
  EXPECT_FALSE((*x)->GetDeviceNumber());
  EXPECT_FALSE((*x)->GetVolumeDiskExtents(1));
  EXPECT_EQ(FILE_DEVICE_VIRTUAL_DISK_, ValueOf((*x)->QueryFsDeviceInformation())->deviceType);
}

TEST_F(SimDevices, VolumeQueriesAndLettersAsDescribed) {
  auto names = m->storage().ListVolumes();
  ASSERT_TRUE(names);
  // Volumes are listed in the order of the description, so index 0 is D: and index 1 is the volume
  // mounted in its folder. The checks below rely on that.
  EXPECT_EQ(u"\\\\?\\Volume{00000000-0000-0000-0000-0000000000d0}\\", (*names)[0]);
  auto paths = m->storage().GetVolumePathNamesForVolumeName((*names)[1], 260);
  EXPECT_EQ(std::vector<std::u16string>{u"d:\\mnt\\data\\"}, *paths);
  EXPECT_EQ(std::vector<std::u16string>{u"d:\\"},
            *m->storage().GetVolumePathNamesForVolumeName((*names)[0], 260));
  // The path has 12 characters, and the list needs a NUL after it and another at its end, 14 in
  // all, so 13 is one short.
  EXPECT_EQ(ERROR_MORE_DATA_,
            m->storage().GetVolumePathNamesForVolumeName((*names)[1], 13).error());
  // The mount point is a folder of D:, and a file under it lives on the mounted volume.
  EXPECT_EQ(FILE_ATTRIBUTE_DIRECTORY_, ValueOf(m->files().GetFileAttributes(u"D:\\mnt")));
  // Written through the mount point in another case and read back by volume name, which shows that
  // both lead to the same folder.
  ASSERT_TRUE(m->PutFile(u"D:\\MNT\\Data\\inner.txt", "in"));
  EXPECT_EQ("in", m->FileBytes(u"\\\\?\\Volume{00000000-0000-0000-0000-0000000000a0}\\inner.txt"));
  EXPECT_EQ(u"Inner", m->storage().GetVolumeInformation(u"D:\\mnt\\data\\")->volumeName);
  EXPECT_EQ(u"DATA", m->storage().GetVolumeInformation(u"D:\\")->volumeName);
  EXPECT_EQ(400ull << 20, ValueOf(m->storage().GetDiskFreeSpaceEx(u"d:\\")));

  // Letters as described (never folded), in drive order.
  auto roots = m->storage().GetLogicalDriveStrings(260);
  EXPECT_EQ(std::vector<std::u16string>({u"d:\\", u"E:\\", u"F:\\", u"N:\\", u"S:\\", u"X:\\"}),
            *roots);
  // Six roots of three characters and a NUL take 24 characters; the NUL that ends the list makes
  // it 25.
  EXPECT_FALSE(m->storage().GetLogicalDriveStrings(24));
  // F: is removable because its disk is. A root needs its trailing backslash, so D: without one
  // counts as no root even though the drive exists, while a mount folder with one answers for its
  // volume.
  struct Case {
    const char16_t* root;
    uint32_t type;
  } types[] = {{u"D:\\", DRIVE_FIXED_},
               {u"E:\\", DRIVE_CDROM_},
               {u"F:\\", DRIVE_REMOVABLE_},
               {u"N:\\", DRIVE_REMOTE_},
               {u"X:\\", DRIVE_RAMDISK_},
               {u"Q:\\", DRIVE_NO_ROOT_DIR_},
               {u"D:\\mnt\\data\\", DRIVE_FIXED_},
               {u"D:", DRIVE_NO_ROOT_DIR_}};
  for (const Case& c : types)
    EXPECT_EQ(c.type, m->storage().GetDriveType(c.root)) << ToUtf8(c.root);
}

TEST_F(SimDevices, DefinedLettersAppearAndDisappear) {
  // A partition with a volume: its files are reachable through the new letter.
  ASSERT_TRUE(m->storage().DefineDosDevice(DDD_RAW_TARGET_PATH_, u"Z:",
                                           u"\\Device\\Harddisk0\\Partition1"));
  EXPECT_EQ(DRIVE_FIXED_, m->storage().GetDriveType(u"Z:\\"));
  ASSERT_TRUE(m->PutFile(u"Z:\\Boot\\BCD", "store"));
  // Partition 1 of disk 0 already holds the volume mounted in D:\mnt\data, so the file put through
  // Z: must show up there.
  EXPECT_EQ("store", m->FileBytes(u"D:\\mnt\\data\\Boot\\BCD"));
  EXPECT_EQ(u"Inner", m->storage().GetVolumeInformation(u"Z:\\")->volumeName);
  EXPECT_EQ(1u, ValueOf((*Open(u"\\\\.\\Z:"))->GetDeviceNumber())->partitionNumber);
  EXPECT_EQ(u"Z:\\", m->storage().GetLogicalDriveStrings(260)->back());
  // The mount manager does not list such letters among the volume's paths.
  EXPECT_EQ(std::vector<std::u16string>{u"d:\\mnt\\data\\"},
            *m->storage().GetVolumePathNamesForVolumeName(
                u"\\\\?\\Volume{00000000-0000-0000-0000-0000000000a0}\\", 260));

  // A partition without a volume: a raw drive, removable as its disk is.
  ASSERT_TRUE(m->storage().DefineDosDevice(DDD_RAW_TARGET_PATH_, u"Y:",
                                           u"\\Device\\Harddisk1\\Partition3"));
  EXPECT_EQ(DRIVE_REMOVABLE_, m->storage().GetDriveType(u"Y:\\"));
  EXPECT_FALSE(m->storage().GetVolumeInformation(u"Y:\\"));

  // Three refusals: a letter already in use, a partition the disk does not have, and a disk that
  // does not exist. None may leave a definition behind, so the count below stays at Z: and Y:.
  EXPECT_FALSE(m->storage().DefineDosDevice(DDD_RAW_TARGET_PATH_, u"D:",
                                            u"\\Device\\Harddisk0\\Partition1"));
  EXPECT_FALSE(m->storage().DefineDosDevice(DDD_RAW_TARGET_PATH_, u"W:",
                                            u"\\Device\\Harddisk0\\Partition9"));
  EXPECT_FALSE(m->storage().DefineDosDevice(DDD_RAW_TARGET_PATH_, u"W:",
                                            u"\\Device\\Harddisk5\\Partition1"));
  EXPECT_EQ(2u, m->DosDevices().size());

  // Removal takes an empty target. It takes away the letter, and a second removal then finds
  // nothing to remove.
  ASSERT_TRUE(m->storage().DefineDosDevice(DDD_REMOVE_DEFINITION_, u"Z:", u""));
  EXPECT_EQ(DRIVE_NO_ROOT_DIR_, m->storage().GetDriveType(u"Z:\\"));
  EXPECT_FALSE(m->files().PathFileExists(u"Z:\\Boot\\BCD"));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND_,
            m->storage().DefineDosDevice(DDD_REMOVE_DEFINITION_, u"Z:", u"").error());
}

// Uses a machine of its own, and a separate suite name because gtest does not allow TEST and
// TEST_F to share one.
TEST(SimDevicesWide, MoreThanTwentySixLayoutEntries) {
  std::string parts;
  for (int i = 0; i < 30; ++i) {
    // The comma goes before each entry but the first, since JSON allows none after the last.
    if (i)
      parts += ",";
    parts += "{\"number\": " + std::to_string(i + 1) + ", \"offset\": \"" + std::to_string(1 + i) +
             " MiB\", \"length\": \"1 MiB\", \"type\": \"ntfs\"}";
  }
  auto m = MachineFromJson(R"({"disks": [{"number": 0, "size": "1 GiB", "style": "mbr",
                                           "partitions": [)" +
                           parts + "]}]}");
  auto disk = m->files().CreateFile(u"\\\\.\\PhysicalDrive0", GENERIC_READ_, FILE_SHARE_READ_,
                                    OPEN_EXISTING_, 0);
  // Room for 29 entries is one too few for 30. The 24576 bytes below hold up to 170, so the
  // reported count must come from the disk and not from the buffer.
  EXPECT_FALSE((*disk)->GetDriveLayoutEx(48 + 144 * 29));
  auto layout = (*disk)->GetDriveLayoutEx(24576);
  ASSERT_TRUE(layout);
  EXPECT_EQ(30u, layout->partitionCount);
  EXPECT_EQ(30u, layout->partitionEntry[29].partitionNumber);
}

}  // namespace
}  // namespace lwp
