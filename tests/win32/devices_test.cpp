// Devices and volumes: the bounded open and drive letters, as far as Wine has them (it has no
// physical disks or partition tables). Drive and volume facts shared with the simulated machine
// are in tests/contract.
#include <atomic>
#include <memory>

#include "platform/storage.h"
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

// What a letter stands for, as the object manager tells it; empty when it stands for nothing.
std::u16string DosDeviceTarget(const std::u16string& device) {
  wchar_t target[1024] = {};
  if (!QueryDosDeviceW(Wide(device), target, 1024))
    return u"";
  return FromWide(target);
}

TEST(Win32Volumes, ADefinedDriveLetterComesAndGoes) {
  auto roots = Win().storage().GetLogicalDriveStrings(260);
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
  ASSERT_EQ(Win().storage().DefineDosDevice(win::DDD_RAW_TARGET_PATH_, device, partition).error(),
            win::ERROR_SUCCESS_);
  EXPECT_EQ(DosDeviceTarget(device), partition);

  ASSERT_TRUE(Win().storage().DefineDosDevice(win::DDD_REMOVE_DEFINITION_, device, u""));
  EXPECT_EQ(DosDeviceTarget(device), u"");
  EXPECT_NE(Win().storage().DefineDosDevice(win::DDD_REMOVE_DEFINITION_, device, u"").error(), 0u);
}

}  // namespace
}  // namespace lwp::win32test
