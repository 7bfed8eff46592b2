/*
 * Checks that a lookup puts the caller's drive letter, in the case given, in front of a fixed
 * path, and that one letter settles all the package paths.
 */
#include "system/path_table.h"

#include <gtest/gtest.h>

namespace lwp {
namespace {

TEST(PathTable, APathIsLetteredAsAskedAndTheTemplateStays) {
  EXPECT_EQ(u"Z:\\EFI\\Microsoft\\Boot\\BCD", PathOnDrive(PathSlot::EfiStorePath, u'Z'));
  EXPECT_EQ(u"d:\\windows\\system32\\winload.exe", PathOnDrive(PathSlot::WinloadExePath, u'd'));
  // Asking on one drive never changes what another drive gets.
  EXPECT_EQ(u"Y:\\EFI\\Microsoft\\Boot\\BCD", PathOnDrive(PathSlot::EfiStorePath, u'Y'));
  // Count has no path of its own, so the answer is an empty string.
  EXPECT_EQ(u"", PathOnDrive(PathSlot::Count, u'C'));
}

TEST(PathTable, ThePackageLivesOnTheWindowsDrive) {
  const PackagePaths paths = PackagePaths::OnDrive(u'D');
  EXPECT_EQ(u"D:\\WINPE\\localwinpe.xml", paths.localManifest);
  // Unlike the other three paths, this one is not directly under D:\WINPE.
  EXPECT_EQ(u"D:\\Brackwell\\WINPE", paths.downloadFolder);
  EXPECT_EQ(u"D:\\WINPE\\bootmgr.efi", paths.bootmgr);
  EXPECT_EQ(u"D:\\WINPE\\bootmgfw.efi", paths.bootmgfw);
}

}  // namespace
}  // namespace lwp
