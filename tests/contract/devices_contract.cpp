// Drives, volumes and disk requests, as far as Wine has them: what a PC without the program's
// disks answers.
#include <algorithm>

#include "platform/files.h"
#include "platform/storage.h"
#include "tests/contract/contract_ground.h"

namespace lwp::contract {
namespace {

using namespace win;

using ContractDevices = Contract;

// The root of the drive the scratch folder lies on ("C:\").
std::u16string DriveOf(const std::u16string& folder) {
  return folder.substr(0, 3);
}

TEST_F(ContractDevices, AMissingDiskFailsToOpenWithAnError) {
  Result<std::unique_ptr<Handle>> disk =
      Sys().files().CreateFile(u"\\\\.\\PhysicalDrive99", GENERIC_READ_,
                               FILE_SHARE_READ_ | FILE_SHARE_WRITE_, OPEN_EXISTING_, 0);
  EXPECT_FALSE(disk);
  EXPECT_NE(disk.error(), 0u);
}

// A plain file lies on a disk-backed file system and answers no disk or volume request.
TEST_F(ContractDevices, DiskRequestsOnAPlainFileFail) {
  const std::u16string file = Path(u"not-a-disk");
  Write(file, std::string(4096, 'x'));
  Result<std::unique_ptr<Handle>> handle = Sys().files().CreateFile(
      file, GENERIC_READ_, FILE_SHARE_READ_, OPEN_EXISTING_, FILE_ATTRIBUTE_NORMAL_);
  ASSERT_TRUE(handle);
  Handle& h = **handle;
  Result<FsDeviceInformation> device = h.QueryFsDeviceInformation();
  ASSERT_TRUE(device);
  EXPECT_TRUE(device->deviceType == FILE_DEVICE_DISK_ ||
              device->deviceType == FILE_DEVICE_DISK_FILE_SYSTEM_)
      << device->deviceType;
  // (Wine answers IOCTL_STORAGE_GET_DEVICE_NUMBER for files too, so that one is not asked.)
  const struct {
    const char* request;
    WinError error;
  } requests[] = {
      {"IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS", h.GetVolumeDiskExtents(1).error()},
      {"IOCTL_STORAGE_QUERY_PROPERTY", h.QueryStorageDeviceDescriptor(4096).error()},
      {"IOCTL_DISK_GET_DRIVE_GEOMETRY_EX", h.GetDriveGeometryExDiskSize().error()},
      {"IOCTL_DISK_GET_LENGTH_INFO", h.GetLengthInfo().error()},
      {"IOCTL_DISK_GET_DRIVE_LAYOUT_EX", h.GetDriveLayoutEx(24576).error()},
  };
  // Refused, each with a code of its own.
  for (const auto& r : requests) EXPECT_NE(r.error, 0u) << r.request;
}

TEST_F(ContractDevices, LogicalDrivesTheirTypesAndFacts) {
  const std::u16string home = DriveOf(ground().Folder());
  std::optional<std::vector<std::u16string>> roots = Sys().storage().GetLogicalDriveStrings(260);
  ASSERT_TRUE(roots);
  for (const std::u16string& root : *roots) {
    ASSERT_EQ(root.size(), 3u) << Narrow(root);
    EXPECT_EQ(root.substr(1), u":\\");
  }
  EXPECT_NE(std::find(roots->begin(), roots->end(), home), roots->end()) << Narrow(home);
  EXPECT_EQ(Sys().storage().GetDriveType(home), DRIVE_FIXED_);
  std::optional<VolumeInformation> info = Sys().storage().GetVolumeInformation(home);
  ASSERT_TRUE(info);
  EXPECT_FALSE(info->fileSystemName.empty());
  std::optional<uint64_t> free = Sys().storage().GetDiskFreeSpaceEx(home);
  ASSERT_TRUE(free);
  EXPECT_GT(*free, 0u);

  std::u16string absent;
  for (char16_t l = u'Y'; l >= u'E' && absent.empty(); --l) {
    std::u16string root = std::u16string(1, l) + u":\\";
    if (std::find(roots->begin(), roots->end(), root) == roots->end())
      absent = root;
  }
  ASSERT_FALSE(absent.empty());
  EXPECT_EQ(Sys().storage().GetDriveType(absent), DRIVE_NO_ROOT_DIR_);
  EXPECT_FALSE(Sys().storage().GetVolumeInformation(absent));
  EXPECT_NE(Sys().LastError(), 0u);
  EXPECT_FALSE(Sys().storage().GetDiskFreeSpaceEx(absent));
  EXPECT_NE(Sys().LastError(), 0u);

  // A list that does not fit answers nothing.
  if (roots->size() >= 2) {
    EXPECT_FALSE(Sys().storage().GetLogicalDriveStrings(4));
    EXPECT_EQ(Sys().LastError(), ERROR_INSUFFICIENT_BUFFER_);
  }
}

TEST_F(ContractDevices, ListedVolumesAreVolumeGuidPaths) {
  std::optional<std::vector<std::u16string>> volumes = Sys().storage().ListVolumes();
  if (!volumes && UnderWine())
    GTEST_SKIP() << "no volume list here (error " << Sys().LastError() << ")";
  ASSERT_TRUE(volumes);
  EXPECT_FALSE(volumes->empty());
  for (const std::u16string& name : *volumes) {
    EXPECT_EQ(name.rfind(u"\\\\?\\Volume{", 0), 0u) << Narrow(name);
    EXPECT_EQ(name.back(), u'\\') << Narrow(name);
  }
}

}  // namespace
}  // namespace lwp::contract
