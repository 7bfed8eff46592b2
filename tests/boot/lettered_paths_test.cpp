// The boot code's use of the path table: start-up letters the editor and the package files on
// the Windows drive, and a store is mounted through its own drive's path.
#include <gtest/gtest.h>

#include "boot/bcd_store.h"
#include "boot/boot_editor.h"
#include "system/path_table.h"
#include "system/system_environment.h"
#include "tests/boot/boot_machine.h"

namespace lwp {
namespace {

TEST(LetteredPaths, WindowsOnDriveDLettersTheEditorAndThePackageFiles) {
  BootMachineSpec shape;
  shape.windowsLetter = u'D';
  BootMachine machine(shape);
  machine.Start();

  EXPECT_EQ(u"D:\\Windows\\System32\\bcdedit.exe", CopyPath(PathSlot::BootEditorPath));
  EXPECT_EQ(u"D:\\WINPE\\bootmgr.efi", CopyPath(PathSlot::WinPeBootmgrPath));
  EXPECT_EQ(u"D:\\WINPE\\bootmgfw.efi", CopyPath(PathSlot::WinPeBootmgfwPath));
  EXPECT_EQ(u"D:\\WINPE\\localwinpe.xml", CopyPath(PathSlot::LocalManifestPath));
  EXPECT_EQ(u"D:\\Brackwell\\WINPE", CopyPath(PathSlot::DownloadFolderPath));

  // Whatever the command line's first word, the editor started is the slot's program, in the
  // real System32 of this x64 Windows.
  ASSERT_TRUE(RunBootEditor(u"bcdedit /timeout 3"));
  ASSERT_EQ(1u, machine.m().Processes().size());
  EXPECT_EQ(u"D:\\Windows\\Sysnative\\bcdedit.exe", machine.m().Processes()[0].applicationName);
}

TEST(LetteredPaths, MountsNameTheStoreOnTheirOwnDriveAndLowerCaseFindsTheFile) {
  BootMachineSpec shape;
  shape.storeMounted = false;
  BootMachine machine(shape);
  machine.Start(false);
  ASSERT_EQ(u'Z', machine.bootLetter);

  EXPECT_FALSE(MountStoreFile(u'C'));  // a drive without a store
  EXPECT_TRUE(MountStoreFile(u'z'));   // the file system ignores case
  std::vector<SimCall> loads = machine.m().CallsNamed("RegLoadKey");
  ASSERT_EQ(loads.size(), 1u);
  EXPECT_EQ(loads[0].args.at(1), "z:\\EFI\\Microsoft\\Boot\\BCD");
  EXPECT_TRUE(IsStoreMounted());
  EXPECT_TRUE(UnmountStore());
  EXPECT_FALSE(IsStoreMounted());
}

}  // namespace
}  // namespace lwp
