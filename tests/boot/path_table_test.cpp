/*
 * Checks that drive letters written into a shared table of path slots show up in the paths read
 * back, and in the program started and the hive loaded from them. The table outlives a single
 * test, so the tests that write slots directly reset it first and do not depend on what ran
 * before. The others set up a simulated machine and then look at the processes or calls it
 * recorded.
 */
#include "system/path_table.h"

#include <gtest/gtest.h>

#include "boot/bcd_store.h"
#include "boot/boot_editor.h"
#include "system/system_environment.h"
#include "tests/boot/boot_machine.h"

namespace lwp {
namespace {

TEST(PathTable, WindowsOnDriveDLettersTheEditorAndThePackageFiles) {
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
  // Stops the test when nothing was started, so the index below never reads an empty list.
  ASSERT_EQ(1u, machine.m().Processes().size());
  EXPECT_EQ(u"D:\\Windows\\Sysnative\\bcdedit.exe", machine.m().Processes()[0].applicationName);
}

TEST(PathTable, TheLastLetterWrittenStaysAndItsCaseIsKept) {
  ResetPathTable();
  SetPathDrive(PathSlot::EfiStorePath, u'Y');
  // This replaces the Y, so a slot can be lettered again after its placeholder is gone.
  SetPathDrive(PathSlot::EfiStorePath, u'Z');
  EXPECT_EQ(u"Z:\\EFI\\Microsoft\\Boot\\BCD", CopyPath(PathSlot::EfiStorePath));
  SetPathDrive(PathSlot::WinloadExePath, u'd');
  EXPECT_EQ(u"d:\\windows\\system32\\winload.exe", CopyPath(PathSlot::WinloadExePath));
  // Other slots keep their placeholder until written.
  EXPECT_EQ(u'X', PathOf(PathSlot::NtdllPath)[0]);
  ResetPathTable();
  EXPECT_EQ(u"X:\\EFI\\Microsoft\\Boot\\BCD", CopyPath(PathSlot::EfiStorePath));
}

TEST(PathTable, APathOnAnotherDriveLeavesTheTableAsItIs) {
  ResetPathTable();
  SetPathDrive(PathSlot::EfiStorePath, u'Y');
  // The lettered path is only returned; the slot still reads Y afterwards.
  EXPECT_EQ(u"d:\\EFI\\Microsoft\\Boot\\BCD", PathOnDrive(PathSlot::EfiStorePath, u'd'));
  EXPECT_EQ(u"Y:\\EFI\\Microsoft\\Boot\\BCD", CopyPath(PathSlot::EfiStorePath));
  ResetPathTable();
}

TEST(PathTable, MountsNameTheStoreOnTheirOwnDriveAndLowerCaseFindsTheFile) {
  BootMachineSpec shape;
  shape.storeMounted = false;
  BootMachine machine(shape);
  machine.Start(false);
  ASSERT_EQ(u'Z', machine.bootLetter);

  EXPECT_FALSE(MountStoreFile(u'C'));  // a drive without a store
  EXPECT_TRUE(MountStoreFile(u'z'));   // the file system ignores case
  std::vector<SimCall> loads = machine.m().CallsNamed("RegLoadKey");
  // One load for two attempts: C was refused before any RegLoadKey, and z was passed on in the
  // case it was given.
  ASSERT_EQ(loads.size(), 1u);
  EXPECT_EQ(loads[0].args.at(1), "z:\\EFI\\Microsoft\\Boot\\BCD");
  EXPECT_TRUE(IsStoreMounted());
  EXPECT_TRUE(UnmountStore());
  EXPECT_FALSE(IsStoreMounted());
}

}  // namespace
}  // namespace lwp
