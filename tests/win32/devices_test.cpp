// Devices and volumes: the bounded open, device control on handles, drive letters and volume
// facts, as far as Wine has them (it has no physical disks or partition tables).
#include <atomic>
#include <memory>

#include "platform/win32/bounded_open.h"
#include "win32_test_support.h"

namespace lwp::win32test {
namespace {

const wchar_t* Wide(const std::u16string& text) {
  return reinterpret_cast<const wchar_t*>(text.c_str());
}

TEST(Win32DeviceOpen, AStalledOpenIsGivenUpAndItsLateHandleClosed) {
  ScratchFolder folder;
  const std::u16string file = folder.File(u"device");
  WriteWholeFile(file, "x");
  auto finished = std::make_shared<std::atomic<bool>>(false);

  // An open that takes 1.5 s and then holds the file exclusively.
  win32::BoundedOpen result = win32::OpenWithDeadline(
      [file, finished] {
        Sleep(1500);
        HANDLE h = CreateFileW(Wide(file), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        finished->store(true);
        return h;
      },
      200);
  EXPECT_EQ(result.handle, INVALID_HANDLE_VALUE);
  EXPECT_EQ(result.error, DWORD(ERROR_TIMEOUT));

  // Once the late open has happened, nobody holds the file: the worker closed what it opened.
  bool reopened = false;
  for (int i = 0; i < 100 && !reopened; ++i) {
    Sleep(50);
    if (!finished->load())
      continue;
    HANDLE h = CreateFileW(Wide(file), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      reopened = true;
      CloseHandle(h);
    }
  }
  EXPECT_TRUE(finished->load());
  EXPECT_TRUE(reopened);
}

TEST(Win32DeviceOpen, QuickOpensPassThroughWithTheirError) {
  ScratchFolder folder;
  const std::u16string missing = folder.File(u"absent");
  win32::BoundedOpen result = win32::OpenWithDeadline(
      [missing] {
        return CreateFileW(Wide(missing), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      },
      5000);
  EXPECT_EQ(result.handle, INVALID_HANDLE_VALUE);
  EXPECT_EQ(result.error, DWORD(ERROR_FILE_NOT_FOUND));

  const std::u16string present = folder.File(u"present");
  WriteWholeFile(present, "x");
  result = win32::OpenWithDeadline(
      [present] {
        return CreateFileW(Wide(present), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      },
      5000);
  ASSERT_NE(result.handle, INVALID_HANDLE_VALUE);
  CloseHandle(result.handle);
}

TEST(Win32DeviceOpen, DeviceNamesAreToldFromFileNames) {
  const struct {
    std::u16string path;
    bool device;
  } cases[] = {
      {u"\\\\.\\PhysicalDrive0", true},
      {u"\\\\.\\C:", true},
      {u"\\\\?\\Volume{12345678-1234-1234-1234-123456789abc}", true},
      {u"\\\\?\\GLOBALROOT\\Device\\Harddisk0\\Partition1", true},
      {u"\\\\?\\C:\\WINPE\\WINPE.WIM", false},
      {u"C:\\WINPE\\WINPE.WIM", false},
      {u"\\WINPE", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(win32::IsDevicePath(c.path), c.device) << Narrow(c.path);
  }
}

TEST(Win32Devices, AMissingDiskFailsToOpenWithAnError) {
  Opened<Handle> disk = Win().CreateFile(u"\\\\.\\PhysicalDrive99", win::GENERIC_READ_,
                                         win::FILE_SHARE_READ_ | win::FILE_SHARE_WRITE_,
                                         win::OPEN_EXISTING_, win::FILE_ATTRIBUTE_NORMAL_);
  EXPECT_FALSE(disk);
  EXPECT_NE(disk.error, 0u);
  EXPECT_EQ(Win().LastError(), disk.error);
}

TEST(Win32Devices, DiskRequestsOnAPlainFileFailAsOnWindows) {
  ScratchFolder folder;
  const std::u16string file = folder.File(u"not-a-disk");
  WriteWholeFile(file, std::string(4096, 'x'));
  Opened<Handle> handle = Win().CreateFile(file, win::GENERIC_READ_, win::FILE_SHARE_READ_,
                                           win::OPEN_EXISTING_, win::FILE_ATTRIBUTE_NORMAL_);
  ASSERT_TRUE(handle);
  Handle& h = *handle.object;

  // The volume under the file is a disk-backed file system.
  auto device = h.QueryFsDeviceInformation();
  ASSERT_TRUE(device);
  EXPECT_TRUE(device->deviceType == win::FILE_DEVICE_DISK_ ||
              device->deviceType == win::FILE_DEVICE_DISK_FILE_SYSTEM_)
      << device->deviceType;

  // (Wine answers IOCTL_STORAGE_GET_DEVICE_NUMBER for files too, so that one is not asked.)
  const struct {
    const char* request;
    bool answered;
  } requests[] = {
      {"IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS", h.GetVolumeDiskExtents(1).has_value()},
      {"IOCTL_STORAGE_QUERY_PROPERTY", h.QueryStorageDeviceDescriptor(4096).has_value()},
      {"IOCTL_DISK_GET_DRIVE_GEOMETRY_EX", h.GetDriveGeometryExDiskSize().has_value()},
      {"IOCTL_DISK_GET_LENGTH_INFO", h.GetLengthInfo().has_value()},
      {"IOCTL_DISK_GET_DRIVE_LAYOUT_EX", h.GetDriveLayoutEx(24576).has_value()},
  };
  for (const auto& r : requests) EXPECT_FALSE(r.answered) << r.request;
  EXPECT_NE(Win().LastError(), 0u);
}

TEST(Win32Volumes, LogicalDrivesAndTheirTypes) {
  auto roots = Win().GetLogicalDriveStrings(260);
  ASSERT_TRUE(roots);
  bool sawC = false;
  std::u16string used;
  for (const std::u16string& root : *roots) {
    ASSERT_EQ(root.size(), 3u) << Narrow(root);
    EXPECT_EQ(root.substr(1), u":\\");
    used.push_back(root[0]);
    if (root == u"C:\\")
      sawC = true;
  }
  EXPECT_TRUE(sawC);
  EXPECT_EQ(Win().GetDriveType(u"C:\\"), win::DRIVE_FIXED_);

  char16_t freeLetter = 0;
  for (char16_t l = u'Z'; l >= u'D' && !freeLetter; --l) {
    if (used.find(l) == std::u16string::npos)
      freeLetter = l;
  }
  ASSERT_NE(freeLetter, 0);
  EXPECT_EQ(Win().GetDriveType(std::u16string(1, freeLetter) + u":\\"), win::DRIVE_NO_ROOT_DIR_);

  // A list that does not fit answers nothing.
  if (roots->size() >= 2) {
    EXPECT_FALSE(Win().GetLogicalDriveStrings(4));
    EXPECT_EQ(Win().LastError(), win::ERROR_INSUFFICIENT_BUFFER_);
  }
}

TEST(Win32Volumes, FactsOfTheSystemDriveAndOfAnAbsentOne) {
  auto info = Win().GetVolumeInformation(u"C:\\");
  ASSERT_TRUE(info);
  EXPECT_FALSE(info->fileSystemName.empty());
  auto free = Win().GetDiskFreeSpaceEx(u"C:\\");
  ASSERT_TRUE(free);
  EXPECT_GT(*free, 0u);

  auto roots = Win().GetLogicalDriveStrings(260);
  ASSERT_TRUE(roots);
  std::u16string absent;
  for (char16_t l = u'Y'; l >= u'D' && absent.empty(); --l) {
    std::u16string root = std::u16string(1, l) + u":\\";
    if (std::find(roots->begin(), roots->end(), root) == roots->end())
      absent = root;
  }
  ASSERT_FALSE(absent.empty());
  EXPECT_FALSE(Win().GetVolumeInformation(absent));
  EXPECT_NE(Win().LastError(), 0u);
  EXPECT_FALSE(Win().GetDiskFreeSpaceEx(absent));
  EXPECT_NE(Win().LastError(), 0u);
}

// What a letter stands for, as the object manager tells it; empty when it stands for nothing.
std::u16string DosDeviceTarget(const std::u16string& device) {
  wchar_t target[1024] = {};
  if (!QueryDosDeviceW(Wide(device), target, 1024))
    return u"";
  return FromWide(target);
}

TEST(Win32Volumes, ADefinedDriveLetterComesAndGoes) {
  auto roots = Win().GetLogicalDriveStrings(260);
  ASSERT_TRUE(roots);
  char16_t letter = 0;
  for (char16_t l = u'Y'; l >= u'D' && !letter; --l) {
    if (std::find(roots->begin(), roots->end(), std::u16string(1, l) + u":\\") == roots->end())
      letter = l;
  }
  ASSERT_NE(letter, 0);
  const std::u16string device = std::u16string(1, letter) + u":";
  const std::u16string partition = u"\\Device\\Harddisk0\\Partition1";

  // As the inventory lends a letter to a boot partition. (Wine records the definition but does
  // not route file names through it, so the definition itself is what is checked.)
  ASSERT_TRUE(Win().DefineDosDevice(win::DDD_RAW_TARGET_PATH_, device, partition))
      << Win().LastError();
  EXPECT_EQ(DosDeviceTarget(device), partition);

  ASSERT_TRUE(Win().DefineDosDevice(win::DDD_REMOVE_DEFINITION_, device, u""));
  EXPECT_EQ(DosDeviceTarget(device), u"");
  EXPECT_FALSE(Win().DefineDosDevice(win::DDD_REMOVE_DEFINITION_, device, u""));
  EXPECT_NE(Win().LastError(), 0u);
}

TEST(Win32Volumes, ListedVolumesAreVolumeGuidPaths) {
  auto volumes = Win().ListVolumes();
  if (!volumes)
    GTEST_SKIP() << "no volume list here (error " << Win().LastError() << ")";
  for (const std::u16string& name : *volumes) {
    EXPECT_EQ(name.rfind(u"\\\\?\\Volume{", 0), 0u) << Narrow(name);
    EXPECT_EQ(name.back(), u'\\') << Narrow(name);
  }
}

}  // namespace
}  // namespace lwp::win32test
