// Drives, volumes and disk requests, as far as Wine has them: what a PC without the program's
// disks answers; and BitLocker's WMI class as the platform answers it. No case ever suspends or
// resumes a real volume: the changes are asked of drives that hold none. Wine has no BitLocker
// namespace; there every well-named drive answers WBEM_E_INVALID_NAMESPACE, as an edition of
// Windows without BitLocker does, and the program then goes by the partition's mark.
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
  Result<std::vector<std::u16string>> roots = Sys().storage().GetLogicalDriveStrings(260);
  ASSERT_TRUE(roots);
  for (const std::u16string& root : *roots) {
    ASSERT_EQ(root.size(), 3u) << Narrow(root);
    EXPECT_EQ(root.substr(1), u":\\");
  }
  EXPECT_NE(std::find(roots->begin(), roots->end(), home), roots->end()) << Narrow(home);
  EXPECT_EQ(Sys().storage().GetDriveType(home), DRIVE_FIXED_);
  Result<VolumeInformation> info = Sys().storage().GetVolumeInformation(home);
  ASSERT_TRUE(info);
  EXPECT_FALSE(info->fileSystemName.empty());
  Result<uint64_t> free = Sys().storage().GetDiskFreeSpaceEx(home);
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
  EXPECT_NE(Sys().storage().GetVolumeInformation(absent).error(), 0u);
  EXPECT_NE(Sys().storage().GetDiskFreeSpaceEx(absent).error(), 0u);

  // A list that does not fit answers nothing.
  if (roots->size() >= 2) {
    EXPECT_EQ(Sys().storage().GetLogicalDriveStrings(4).error(), ERROR_INSUFFICIENT_BUFFER_);
  }
}

TEST_F(ContractDevices, ListedVolumesAreVolumeGuidPaths) {
  Result<std::vector<std::u16string>> volumes = Sys().storage().ListVolumes();
  if (!volumes && UnderWine())
    GTEST_SKIP() << "no volume list here (error " << volumes.error() << ")";
  ASSERT_TRUE(volumes);
  EXPECT_FALSE(volumes->empty());
  for (const std::u16string& name : *volumes) {
    EXPECT_EQ(name.rfind(u"\\\\?\\Volume{", 0), 0u) << Narrow(name);
    EXPECT_EQ(name.back(), u'\\') << Narrow(name);
  }
}

// --- BitLocker ---------------------------------------------------------------------------------

using ContractBitLocker = Contract;

// A letter no drive of the ground uses; 0 when all are taken.
char16_t FreeLetter(Platform& sys) {
  const Result<std::vector<std::u16string>> roots = sys.storage().GetLogicalDriveStrings(512);
  for (char16_t letter = u'Z'; roots && letter >= u'D'; --letter) {
    bool used = false;
    for (const std::u16string& root : *roots) used |= !root.empty() && root[0] == letter;
    if (!used)
      return letter;
  }
  return 0;
}

// The drive goes into a WMI query: anything but one letter and a colon is refused before any
// query is made, on every system.
TEST_F(ContractBitLocker, ADriveIsNamedByOneLetterAndAColonOnly) {
  for (const char16_t* drive : {u"", u"C", u"C:\\", u"1:", u"C:' OR DriveLetter <> '"}) {
    SCOPED_TRACE(std::string(drive, drive + std::char_traits<char16_t>::length(drive)));
    EXPECT_EQ(win::WBEM_E_INVALID_PARAMETER_, Sys().storage().QueryVolumeProtection(drive).error());
    EXPECT_EQ(win::WBEM_E_INVALID_PARAMETER_,
              Sys().storage().SuspendVolumeProtection(drive, 1).error());
    EXPECT_EQ(win::WBEM_E_INVALID_PARAMETER_,
              Sys().storage().ResumeVolumeProtection(drive).error());
  }
}

// A letter that holds no volume is no encryptable volume: nothing is suspended or resumed.
// Under Wine the namespace itself is missing.
TEST_F(ContractBitLocker, ADriveWithoutAVolumeIsNotFound) {
  const char16_t letter = FreeLetter(Sys());
  if (!letter)
    GTEST_SKIP() << "every drive letter is in use";
  const std::u16string drive = {letter, u':'};
  const WinError expected = UnderWine() ? win::WBEM_E_INVALID_NAMESPACE_ : win::WBEM_E_NOT_FOUND_;
  EXPECT_EQ(expected, Sys().storage().QueryVolumeProtection(drive).error());
  EXPECT_EQ(expected, Sys().storage().SuspendVolumeProtection(drive, 1).error());
  EXPECT_EQ(expected, Sys().storage().ResumeVolumeProtection(drive).error());
}

// The drive of the ground's folder: Wine answers that it has no BitLocker; Windows (and the
// simulation of a volume with BitLocker's namespace) a status of 0, 1 or 2, or that the volume
// is no encryptable one (the simulated ground's volumes lie on no disk).
TEST_F(ContractBitLocker, TheSystemDrivesProtectionIsReadOrTheNamespaceIsMissing) {
  const std::u16string drive = ground().Folder().substr(0, 2);
  const Result<VolumeProtection> answer = Sys().storage().QueryVolumeProtection(drive);
  if (UnderWine()) {
    EXPECT_EQ(win::WBEM_E_INVALID_NAMESPACE_, answer.error());
    return;
  }
  if (answer)
    EXPECT_LE(answer->status, 2u);
  else
    EXPECT_TRUE(answer.error() == win::WBEM_E_NOT_FOUND_ ||
                answer.error() == win::WBEM_E_ACCESS_DENIED_)
        << std::hex << answer.error();
}

}  // namespace
}  // namespace lwp::contract
