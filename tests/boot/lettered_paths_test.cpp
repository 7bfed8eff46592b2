// The boot code's paths: the editor and the package files are on the Windows drive start-up
// found, and a store is mounted through its own drive's path.
#include <gtest/gtest.h>

#include "boot/bcd_store.h"
#include "boot/boot_editor.h"
#include "system/path_table.h"
#include "system/system_environment.h"
#include "tests/boot/boot_machine.h"

namespace lwp {
namespace {

TEST(LetteredPaths, WindowsOnDriveDLettersTheEditorAndThePackageFiles) {
  BootMachineShape shape;
  shape.windowsLetter = u'D';
  BootMachine machine(shape);
  machine.Start();

  EXPECT_EQ(u'D', machine.env.windowsDrive);
  EXPECT_EQ(u"D:\\Windows\\System32\\bcdedit.exe", machine.env.bootEditor());
  const PackagePaths packages = machine.env.packages();
  EXPECT_EQ(u"D:\\WINPE\\bootmgr.efi", packages.bootmgr);
  EXPECT_EQ(u"D:\\WINPE\\bootmgfw.efi", packages.bootmgfw);
  EXPECT_EQ(u"D:\\WINPE\\localwinpe.xml", packages.localManifest);
  EXPECT_EQ(u"D:\\Brackwell\\WINPE", packages.downloadFolder);

  // Whatever the command line's first word, the editor started is the running Windows' own, in
  // the real System32 of this x64 Windows.
  ASSERT_TRUE(RunBootEditor(machine.env, u"bcdedit /timeout 3"));
  ASSERT_EQ(1u, machine.m().Processes().size());
  EXPECT_EQ(u"D:\\Windows\\Sysnative\\bcdedit.exe", machine.m().Processes()[0].applicationName);
}

TEST(LetteredPaths, MountsNameTheStoreOnTheirOwnDriveAndLowerCaseFindsTheFile) {
  BootMachineShape shape;
  shape.storeMounted = false;
  BootMachine machine(shape);
  machine.Start(false);
  ASSERT_EQ(u'Z', machine.bootLetter);

  EXPECT_FALSE(MountStoreFile(machine.env, u'C'));  // a drive without a store
  EXPECT_TRUE(MountStoreFile(machine.env, u'z'));   // the file system ignores case
  std::vector<SimCall> loads = machine.m().CallsNamed("RegLoadKey");
  ASSERT_EQ(loads.size(), 1u);
  EXPECT_EQ(loads[0].args.at(1), "z:\\EFI\\Microsoft\\Boot\\BCD");
  EXPECT_TRUE(IsStoreMounted());
  EXPECT_TRUE(UnmountStore());
  EXPECT_FALSE(IsStoreMounted());
}

}  // namespace
}  // namespace lwp
