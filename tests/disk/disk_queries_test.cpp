// The questions asked of one physical disk: its drive type, bus, size and model.
#include "disk/disk_queries.h"

#include <gtest/gtest.h>

#include <string>

#include "disk_machine.h"
#include "platform/files.h"
#include "text/wide.h"

namespace lwp {
namespace {

using DiskQueriesTest = MachineTest;

// Opens disk 0 on whichever machine is installed at that moment, so the caller must first have
// added a disk with number 0 to it.
std::unique_ptr<Handle> OpenDisk0() {
  auto opened = Sys().files().CreateFile(u"\\\\.\\PhysicalDrive0", win::GENERIC_READ_,
                                         win::FILE_SHARE_READ_ | win::FILE_SHARE_WRITE_,
                                         win::OPEN_EXISTING_, win::FILE_ATTRIBUTE_NORMAL_);
  EXPECT_TRUE(opened);
  return std::move(*opened);
}

TEST_F(DiskQueriesTest, ClassifyDeviceInTheNumberingOfDriveTypes) {
  struct Case {
    uint32_t deviceType, characteristics;
    bool fails;
    uint32_t expected;
  };
  // The rows also fix which fact wins: a failed query gives unknown whatever the type, the remote
  // flag beats the disk type, and CD-ROM beats removable media. Only a disk with neither a
  // removable nor a floppy flag is fixed.
  const Case cases[] = {
      {win::FILE_DEVICE_DISK_, 0, true, win::DRIVE_UNKNOWN_},
      {win::FILE_DEVICE_DISK_, win::FILE_REMOTE_DEVICE_, false, win::DRIVE_REMOTE_},
      {win::FILE_DEVICE_CD_ROM_, win::FILE_REMOVABLE_MEDIA_, false, win::DRIVE_CDROM_},
      {win::FILE_DEVICE_CD_ROM_FILE_SYSTEM_, 0, false, win::DRIVE_CDROM_},
      {win::FILE_DEVICE_DISK_, win::FILE_REMOVABLE_MEDIA_, false, win::DRIVE_REMOVABLE_},
      {win::FILE_DEVICE_DISK_FILE_SYSTEM_, win::FILE_FLOPPY_DISKETTE_, false,
       win::DRIVE_REMOVABLE_},
      {win::FILE_DEVICE_DISK_, 0, false, win::DRIVE_FIXED_},
      {win::FILE_DEVICE_DISK_FILE_SYSTEM_, 0x20, false, win::DRIVE_FIXED_},
      {win::FILE_DEVICE_NETWORK_, 0, false, win::DRIVE_REMOTE_},
      {win::FILE_DEVICE_NETWORK_FILE_SYSTEM_, 0, false, win::DRIVE_REMOTE_},
      {win::FILE_DEVICE_VIRTUAL_DISK_, 0, false, win::DRIVE_RAMDISK_},
      {0x2D, 0, false, win::DRIVE_UNKNOWN_},  // FILE_DEVICE_MASS_STORAGE
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.deviceType << "/" << c.characteristics);
    // Each case needs its own disk 0, hence a new machine per round, which stands in for the
    // fixture's until the round ends.
    SimMachine m;
    ScopedPlatform scope(m);
    SimDisk disk = SataDisk(0, 100 * kGiB, win::PARTITION_STYLE_RAW_);
    disk.fsDeviceType = c.deviceType;
    disk.fsCharacteristics = c.characteristics;
    disk.fsDeviceFails = c.fails;
    m.AddDisk(disk);
    EXPECT_EQ(ClassifyDevice(*OpenDisk0()), c.expected);
  }
}

// The bus is reported only if both queries succeed. In the last two rows the disk is still SATA,
// yet one failing request turns the answer into 0.
TEST_F(DiskQueriesTest, BusTypeNeedsTheLengthAndTheDescriptor) {
  struct Case {
    const char* name;
    uint32_t bus;
    const char* failing;
    uint32_t expected;
  };
  const Case cases[] = {
      {"SATA", win::BusTypeSata, nullptr, win::BusTypeSata},
      {"USB", win::BusTypeUsb, nullptr, win::BusTypeUsb},
      {"NVMe", win::BusTypeNvme, nullptr, win::BusTypeNvme},
      {"no length", win::BusTypeSata, "GetLengthInfo", 0},
      {"no descriptor", win::BusTypeSata, "QueryStorageDeviceDescriptor", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimMachine m;
    ScopedPlatform scope(m);
    SimDisk disk = SataDisk(0, 100 * kGiB, win::PARTITION_STYLE_RAW_);
    disk.busType = c.bus;
    if (c.failing)
      disk.failing[c.failing] = win::ERROR_INVALID_FUNCTION_;
    m.AddDisk(disk);
    EXPECT_EQ(QueryBusType(*OpenDisk0()), c.expected);
  }
}

TEST_F(DiskQueriesTest, DiskSizeFallsBackThroughFiveQueries) {
  // A size that is no whole number of cylinders, so the geometry's product differs from it.
  const uint64_t size = 100 * kGiB + 12345 * 512;
  const uint64_t cylinderBytes = 255ull * 63 * 512;
  const uint64_t bySize = size, byGeometry = size / cylinderBytes * cylinderBytes;
  // The order is the order in which the queries are tried. Failing the first few entries makes the
  // next one answer, so a change of order in QueryDiskSize has to be made here too.
  const char* requests[] = {"GetDriveGeometryEx", "GetLengthInfo", "GetPartitionInfo",
                            "GetPartitionInfoEx", "GetDriveGeometry"};
  for (int failed = 0; failed <= 5; ++failed) {
    SCOPED_TRACE(failed);
    SimMachine m;
    ScopedPlatform scope(m);
    SimDisk disk = SataDisk(0, size, win::PARTITION_STYLE_RAW_);
    for (int i = 0; i < failed; ++i) disk.failing[requests[i]] = win::ERROR_INVALID_FUNCTION_;
    m.AddDisk(disk);
    auto handle = OpenDisk0();
    // With up to three failures an exact query still answers. With four only GetDriveGeometry is
    // left, which gives whole cylinders, and with all five failing the size is 0.
    uint64_t expected = failed < 4 ? bySize : failed == 4 ? byGeometry : 0;
    EXPECT_EQ(QueryDiskSize(*handle), expected);
    // The queries after the one that answered are not asked.
    for (int i = failed + 1; i < 5; ++i)
      EXPECT_EQ(m.CountCalls(std::string("Handle.") + requests[i]), 0u) << requests[i];
  }
}

TEST_F(DiskQueriesTest, ModelFromTheStorageDescriptor) {
  struct Case {
    std::string vendor, product, revision;
    std::u16string expected;
  };
  // In the second row the 25 bytes cover the product's 20 characters, a space and the first 4
  // characters of the revision, which is why the model ends in 01.0. The third row shows that
  // spaces at both ends are dropped, and the last that four bytes become two characters.
  const Case cases[] = {
      // The vendor's 25 bytes run on into the product that follows it.
      {"ATA", "Samsung SSD 860", "", u"ATA Samsung SSD 860"},
      {"", "WDC WD10EZEX-08WN4A0", "01.01A01", u"WDC WD10EZEX-08WN4A0 01.0"},
      {"  NVMe  ", "", "", u"NVMe"},
      {"", "", "", u""},
      // Identification bytes are text of the ANSI code page (936 here).
      {"\xB2\xE2\xCA\xD4", "", "", u"\u6D4B\u8BD5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.expected));
    SimMachine m;
    ScopedPlatform scope(m);
    SimDisk disk = SataDisk(0, 100 * kGiB, win::PARTITION_STYLE_RAW_);
    disk.vendor = c.vendor;
    disk.product = c.product;
    disk.revision = c.revision;
    m.AddDisk(disk);
    char16_t model[40] = {};
    QueryModel(*OpenDisk0(), model);
    EXPECT_EQ(std::u16string(model), c.expected);
  }

  // The loop's machines are gone by now, so the fixture's own machine is the installed one again
  // and gets the failing disk.
  SimDisk failing = SataDisk(0, 100 * kGiB, win::PARTITION_STYLE_RAW_);
  failing.failing["QueryStorageDeviceDescriptor"] = win::ERROR_INVALID_FUNCTION_;
  machine.AddDisk(failing);
  char16_t model[40] = {};
  QueryModel(*OpenDisk0(), model);
  // Without a descriptor the model stays an empty string, the same as for a disk that reports no
  // identification at all.
  EXPECT_EQ(model[0], 0);
}

}  // namespace
}  // namespace lwp
