// A 32-bit program on 64-bit Windows reaches the running Windows' real System32.
#include <gtest/gtest.h>

#include "system/native_path.h"
#include "tests/support/machine.h"

namespace lwp {
namespace {

// One path as given, and what it must become for this 32-bit program on each kind of Windows.
struct PathCase {
  const char16_t* path;
  const char16_t* under32BitWindows;
  const char16_t* underWow64;
};

// On 64-bit Windows a 32-bit program that opens System32 is redirected to SysWOW64, and Sysnative
// is the name that leads past this. A 32-bit Windows has no such name, so there every path must
// come back unchanged. The second case shows that the folder is matched in any case and replaced
// in the machine's own spelling, while the rest of the path keeps its own.
TEST(NativeSystemPath, OnlyTheRunningWindowsSystem32GoesThroughSysnative) {
  const PathCase cases[] = {
      {.path = u"C:\\Windows\\System32\\bcdedit.exe",
       .under32BitWindows = u"C:\\Windows\\System32\\bcdedit.exe",
       .underWow64 = u"C:\\Windows\\Sysnative\\bcdedit.exe"},
      {.path = u"c:\\windows\\system32\\config\\SYSTEM",
       .under32BitWindows = u"c:\\windows\\system32\\config\\SYSTEM",
       .underWow64 = u"C:\\Windows\\Sysnative\\config\\SYSTEM"},
      // Another installation's folder, a look-alike name and other folders stay as they are.
      {.path = u"D:\\Windows\\System32\\winload.exe",
       .under32BitWindows = u"D:\\Windows\\System32\\winload.exe",
       .underWow64 = u"D:\\Windows\\System32\\winload.exe"},
      {.path = u"C:\\Windows\\System32x\\a.exe",
       .under32BitWindows = u"C:\\Windows\\System32x\\a.exe",
       .underWow64 = u"C:\\Windows\\System32x\\a.exe"},
      {.path = u"C:\\WINPE\\bootmgr.efi",
       .under32BitWindows = u"C:\\WINPE\\bootmgr.efi",
       .underWow64 = u"C:\\WINPE\\bootmgr.efi"},
  };
  InstalledMachine machine;
  for (bool wow64 : {false, true}) {
    // The native machine type is all that changes between the two passes, so it alone must decide
    // the answer.
    machine->SetNativeMachine(wow64 ? win::IMAGE_FILE_MACHINE_AMD64_
                                    : win::IMAGE_FILE_MACHINE_I386_);
    for (const PathCase& c : cases) {
      EXPECT_EQ(NativeSystemPath(c.path), wow64 ? c.underWow64 : c.under32BitWindows)
          << (wow64 ? "WOW64 " : "32-bit ") << std::string(c.path, c.path + 40);
    }
  }
}

}  // namespace
}  // namespace lwp
