// What the program reads of a Windows installation on a drive: the files that make it one and
// their version blocks.
#include "disk/windows_installation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "disk_machine.h"

namespace lwp {
namespace {

using WindowsInstallationTest = MachineTest;

// File version and product version get the same numbers; a test that must tell them apart changes
// one afterwards. The default signature is the one Windows defines for a fixed version block.
SimVersionInfo Version(uint16_t a, uint16_t b, uint16_t c, uint16_t d,
                       uint32_t signature = 0xFEEF04BD) {
  SimVersionInfo info;
  info.productVersion[0] = info.fileVersion[0] = a;
  info.productVersion[1] = info.fileVersion[1] = b;
  info.productVersion[2] = info.fileVersion[2] = c;
  info.productVersion[3] = info.fileVersion[3] = d;
  info.signature = signature;
  return info;
}

// The version numbers matter only when found is true, so the failing cases leave them at their
// defaults.
struct InstallCase {
  const char* name;
  std::vector<const char16_t*> files;  // under D:\Windows\System32
  std::vector<std::pair<const char16_t*, SimVersionInfo>> versions;
  bool found;
  uint32_t major = 0, minor = 0, build = 0;
};

TEST_F(WindowsInstallationTest, ProbeWindowsInstallation) {
  // The files a complete installation has. The cases drop one of them, or keep them all and vary
  // which ones carry a usable version block. The loader is asked first, and the kernel and
  // ntdll.dll stand in when it has no valid block.
  const std::vector<const char16_t*> all = {u"winload.exe", u"ntoskrnl.exe", u"ntdll.dll",
                                            u"config\\SYSTEM"};
  const InstallCase cases[] = {
      {"Windows 10 loader", all, {{u"winload.exe", Version(10, 0, 19041, 1)}}, true, 10, 0, 19041},
      {"no config\\SYSTEM",
       {u"winload.exe", u"ntoskrnl.exe", u"ntdll.dll"},
       {{u"winload.exe", Version(10, 0, 19041, 1)}},
       false},
      {"no winload.exe",
       {u"ntoskrnl.exe", u"ntdll.dll", u"config\\SYSTEM"},
       {{u"ntoskrnl.exe", Version(10, 0, 19041, 1)}},
       false},
      {"no version information anywhere", all, {}, false},
      {"kernel when the loader has none",
       all,
       {{u"ntoskrnl.exe", Version(6, 1, 7601, 17514)}},
       true,
       6,
       1,
       7601},
      {"a wrong signature counts as none",
       all,
       {{u"winload.exe", Version(10, 0, 22621, 1, 0xFEEF04BC)},
        {u"ntoskrnl.exe", Version(10, 0, 22621, 1, 0)},
        {u"ntdll.dll", Version(6, 3, 9600, 16384)}},
       true,
       6,
       3,
       9600},
      {"only wrong signatures", all, {{u"winload.exe", Version(10, 0, 1, 1, 0x04BDFEEF)}}, false},
  };
  for (const InstallCase& c : cases) {
    SCOPED_TRACE(c.name);
    SimMachine m;
    ScopedPlatform scope(m);
    m.AddDisk(SataDisk(0, 100 * kGiB, win::PARTITION_STYLE_MBR_));
    m.AddVolume(VolumeOn(0, 1, u'D'));
    // The contents are only a stub. Version blocks are attached separately below, so a file can
    // exist without one.
    for (const char16_t* file : c.files)
      ASSERT_TRUE(m.PutFile(std::u16string(u"D:\\Windows\\System32\\") + file, "MZ"));
    for (const auto& [file, info] : c.versions)
      ASSERT_TRUE(m.PutVersionInfo(std::u16string(u"D:\\Windows\\System32\\") + file, info));

    // Values that no case expects, so the checks below can tell that a failed probe leaves its
    // outputs untouched.
    uint32_t major = 99, minor = 99, build = 99;
    // The letter keeps the case it is given; the file system ignores it.
    EXPECT_EQ(ProbeWindowsInstallation(u'd', major, minor, build), c.found);
    if (c.found) {
      EXPECT_EQ(major, c.major);
      EXPECT_EQ(minor, c.minor);
      EXPECT_EQ(build, c.build);
    } else {
      EXPECT_EQ(major, 99u);
      EXPECT_EQ(minor, 99u);
      EXPECT_EQ(build, 99u);
    }
  }
}

TEST_F(WindowsInstallationTest, ProbeWindowsInstallationOfAMissingDrive) {
  // Neither a letter without a drive nor a zero letter may be taken for an installation.
  uint32_t major = 0, minor = 0, build = 0;
  EXPECT_FALSE(ProbeWindowsInstallation(u'Q', major, minor, build));
  EXPECT_FALSE(ProbeWindowsInstallation(0, major, minor, build));
}

TEST_F(WindowsInstallationTest, ReadFixedFileInfoCopiesTheWholeBlock) {
  machine.AddDisk(SataDisk(0, 100 * kGiB, win::PARTITION_STYLE_MBR_));
  machine.AddVolume(VolumeOn(0, 1, u'C'));
  SimVersionInfo info = Version(10, 0, 19041, 1);
  // The file version now ends in 19045.3803 while the product version keeps 19041.1, so swapping
  // the two pairs of fields would show.
  info.fileVersion[2] = 19045;
  info.fileVersion[3] = 3803;
  info.fileType = 2;
  ASSERT_TRUE(machine.PutFile(u"C:\\Windows\\System32\\ntdll.dll", "MZ"));
  ASSERT_TRUE(machine.PutVersionInfo(u"C:\\Windows\\System32\\ntdll.dll", info));

  auto fixed = ReadFixedFileInfo(u"C:\\Windows\\System32\\ntdll.dll");
  ASSERT_TRUE(fixed);
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  // Each field packs two numbers, the first in the high 16 bits: 10 and 0 give 0x000A0000.
  EXPECT_EQ(fixed->dwFileVersionMS, 0x000A0000u);
  EXPECT_EQ(fixed->dwFileVersionLS, (19045u << 16) | 3803u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x000A0000u);
  EXPECT_EQ(fixed->dwProductVersionLS, (19041u << 16) | 1u);
  EXPECT_EQ(fixed->dwFileType, 2u);

  // A file that does not exist gives an empty result, which callers must test before they read the
  // block.
  EXPECT_FALSE(ReadFixedFileInfo(u"C:\\Windows\\System32\\absent.dll"));
}

}  // namespace
}  // namespace lwp
