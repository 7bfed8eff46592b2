#include <gtest/gtest.h>

#include "platform/sim/sim_machine.h"
#include "tests/support/machine.h"
#include "tests/support/result_value.h"

namespace lwp {
namespace {

using namespace win;

// What the program will find on each common machine shape.
TEST(SimMachines, TheFourCommonShapesAnswerWhatTheProgramReads) {
  struct Shape {
    const char* name;
    const char16_t* systemRoot;
    uint32_t major, minor;
    bool uefi;
    bool storeMounted;
    uint32_t style;
    const char16_t* storeRoot;  // where the mounted store's file lies (volume-relative)
    uint16_t machine;           // UEFI shapes run x64 Windows, the BIOS one 32-bit Windows
  } shapes[] = {
      {"uefi-win10", u"C:\\Windows", 10, 0, true, true, PARTITION_STYLE_GPT_,
       u"\\EFI\\Microsoft\\Boot\\BCD", IMAGE_FILE_MACHINE_AMD64_},
      {"bios-win7", u"C:\\Windows", 6, 1, false, true, PARTITION_STYLE_MBR_, u"\\Boot\\BCD",
       IMAGE_FILE_MACHINE_I386_},
      {"uefi-win7", u"C:\\Windows", 6, 1, true, true, PARTITION_STYLE_GPT_,
       u"\\EFI\\Microsoft\\Boot\\BCD", IMAGE_FILE_MACHINE_AMD64_},
      {"winpe-two-disks", u"X:\\windows", 10, 0, true, false, PARTITION_STYLE_GPT_, nullptr,
       IMAGE_FILE_MACHINE_AMD64_},
  };
  for (const Shape& s : shapes) {
    SCOPED_TRACE(s.name);
    std::unique_ptr<SimMachine> m = LoadTestMachine(s.name);
    KernelSharedData k = m->system().ReadKernelSharedData();
    EXPECT_EQ(s.systemRoot, k.ntSystemRoot);
    EXPECT_EQ(s.major, k.ntMajorVersion);
    EXPECT_EQ(s.minor, k.ntMinorVersion);
    WinError probe =
        m->firmware()
            .GetFirmwareEnvironmentVariable(u"", u"{00000000-0000-0000-0000-000000000000}")
            .error();
    EXPECT_EQ(s.uefi, probe != ERROR_INVALID_FUNCTION_);
    EXPECT_EQ(s.machine, m->system().NativeMachine());
    EXPECT_EQ(s.machine != IMAGE_FILE_MACHINE_I386_, m->system().IsWow64Process());
    EXPECT_TRUE(m->system().ProcessorHasLongMode());
    EXPECT_EQ(s.storeMounted, m->RegKeyExists(u"BCD00000000\\Objects"));
    EXPECT_EQ(s.style, m->Disks()[0].style);
    // The boot partition has no drive letter; Windows's own files carry version information.
    for (const SimVolume& v : m->Volumes()) {
      if (!v.extents.empty() && v.extents[0].partition == 1) {
        EXPECT_EQ(0, v.letter);
      }
    }
    // The 32-bit program reaches the running Windows' own System32 through Sysnative under
    // WOW64; another installation's folder is not redirected.
    auto system32 = [&](char16_t drive) {
      const bool redirected = m->system().IsWow64Process() && drive == k.ntSystemRoot[0];
      return std::u16string(1, drive) +
             (redirected ? u":\\Windows\\Sysnative" : u":\\Windows\\System32");
    };
    EXPECT_GT(
        ValueOf(m->files().GetFileVersionInfoSize(system32(k.ntSystemRoot[0]) + u"\\ntoskrnl.exe")),
        0u);
    EXPECT_TRUE(m->files().PathFileExists(system32(u'C') + u"\\config\\SYSTEM"));
    EXPECT_TRUE(m->files().PathFileExists(system32(u'C') + u"\\bcdedit.exe"));
    auto options = RegString(*m, u"SYSTEM\\CurrentControlSet\\Control", u"SystemStartOptions");
    ASSERT_TRUE(options);
    EXPECT_EQ(!s.storeMounted, options->find(u"MININT") != std::u16string::npos);
    // Every volume on a disk answers its own disk and partition.
    Result<std::vector<std::u16string>> names = m->storage().ListVolumes();
    ASSERT_TRUE(names);
    for (const std::u16string& name : *names) {
      auto volume = m->files().CreateFile(name.substr(0, name.size() - 1), 0,
                                          FILE_SHARE_READ_ | FILE_SHARE_WRITE_, OPEN_EXISTING_, 0);
      ASSERT_TRUE(volume);
      if (auto number = (*volume)->GetDeviceNumber()) {
        EXPECT_EQ(FILE_DEVICE_DISK_, number->deviceType);
      }
    }
  }
}

}  // namespace
}  // namespace lwp
