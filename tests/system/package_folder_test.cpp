// The package folder on a machine where other users live: what the program finds there, what it
// makes of it, and how package files are opened and deleted.
#include "system/package_folder.h"

#include <gtest/gtest.h>

#include "platform/sim/sim_machine.h"
#include "tests/sim/sim_test_machine.h"

namespace lwp {
namespace {

using namespace win;

constexpr char16_t kFolder[] = u"C:\\WINPE";
constexpr char16_t kImage[] = u"C:\\WINPE\\WINPE.WIM";

class PackageFolder : public ::testing::Test {
 protected:
  PackageFolder() : scope(m) {
    AddPlainVolumes(m);
    // What the program enables at start-up.
    m.SetPrivilegeEnabled(u"SeTakeOwnershipPrivilege", true);
    m.SetPrivilegeEnabled(u"SeRestorePrivilege", true);
    m.SetPrivilegeEnabled(u"SeBackupPrivilege", true);
  }
  SimMachine m;
  ScopedPlatform scope;
};

TEST_F(PackageFolder, IsMadeForAdministratorsOnlyAndKeptSo) {
  EXPECT_EQ(SecurePackageFolder(kFolder), PackageFolderOutcome::Created);
  EXPECT_FALSE(m.UserMayWrite(kFolder));
  EXPECT_EQ(*m.SecurityOf(kFolder), PackageFolderSecurity());
  EXPECT_EQ(SecurePackageFolder(kFolder), PackageFolderOutcome::Kept);

  // What the program writes there is the administrators' too.
  Opened<Handle> file = OpenPackageFile(kImage, GENERIC_WRITE_, 0, CREATE_NEW_);
  ASSERT_TRUE(file);
  EXPECT_FALSE(m.UserMayWrite(kImage));
}

TEST_F(PackageFolder, AFolderOthersCouldChangeIsTakenOverAndItsPlantedFilesToo) {
  // As an earlier version left it: made with the drive root's default security.
  ASSERT_TRUE(m.CreateDirectory(kFolder));
  ASSERT_TRUE(m.PutFile(kImage, "image"));
  // A user's own file, closed to administrators.
  ASSERT_TRUE(m.PutFile(u"C:\\WINPE\\BOOT.SDI", "planted"));
  ASSERT_TRUE(
      m.PutSecurity(u"C:\\WINPE\\BOOT.SDI",
                    {kSimOtherUserSid, true, {{kSimOtherUserSid, true, FILE_ALL_ACCESS_, 0}}}));
  ASSERT_TRUE(m.UserMayWrite(kFolder));

  EXPECT_EQ(SecurePackageFolder(kFolder), PackageFolderOutcome::Repaired);
  EXPECT_FALSE(m.UserMayWrite(kFolder));
  EXPECT_FALSE(m.UserMayWrite(kImage));  // it only had what the folder passed on
  // The planted file is still the user's until the program opens it, which takes it over.
  EXPECT_TRUE(m.UserMayWrite(u"C:\\WINPE\\BOOT.SDI"));
  Opened<Handle> sdi =
      OpenPackageFile(u"C:\\WINPE\\BOOT.SDI", GENERIC_READ_, FILE_SHARE_READ_, OPEN_EXISTING_);
  ASSERT_TRUE(sdi);
  EXPECT_FALSE(m.UserMayWrite(u"C:\\WINPE\\BOOT.SDI"));
  EXPECT_EQ(m.SecurityOf(u"C:\\WINPE\\BOOT.SDI")->owner, kSidAdministrators);
}

TEST_F(PackageFolder, ALinkOrAFileInItsPlaceIsMovedAsideUntouched) {
  struct Case {
    const char* name;
    bool link, folderLink;
  };
  for (const Case& c :
       {Case{"junction to System32", true, true}, Case{"a plain file", false, false}}) {
    SCOPED_TRACE(c.name);
    SimMachine machine;
    ScopedPlatform on(machine);
    AddPlainVolumes(machine);
    machine.SetPrivilegeEnabled(u"SeTakeOwnershipPrivilege", true);
    ASSERT_TRUE(machine.PutFile(u"C:\\Windows\\System32\\ntdll.dll", "MZ"));
    if (c.link)
      ASSERT_TRUE(machine.PutLink(kFolder, u"C:\\Windows\\System32", c.folderLink));
    else
      ASSERT_TRUE(machine.PutFile(kFolder, "not a folder"));

    EXPECT_EQ(SecurePackageFolder(kFolder), PackageFolderOutcome::Replaced);
    EXPECT_EQ(machine.GetFileAttributes(kFolder), FILE_ATTRIBUTE_DIRECTORY_);
    EXPECT_FALSE(machine.UserMayWrite(kFolder));
    EXPECT_TRUE(machine.PathFileExists(u"C:\\WINPE.untrusted-1"));
    EXPECT_EQ(machine.FileBytes(u"C:\\Windows\\System32\\ntdll.dll"), "MZ");
    EXPECT_EQ(machine.CountCalls("Handle.SetOwner"), 0u);  // nothing done through the link
  }
}

TEST_F(PackageFolder, PackageFilesAreNeverReachedThroughALink) {
  ASSERT_EQ(SecurePackageFolder(kFolder), PackageFolderOutcome::Created);
  ASSERT_TRUE(m.PutFile(u"C:\\Windows\\System32\\config\\SYSTEM", "hive"));
  // An administrator's link cannot be planted by users any more, but one left from before
  // must still never lead the program's reads, writes or deletions elsewhere.
  ASSERT_TRUE(m.PutLink(kImage, u"C:\\Windows\\System32\\config\\SYSTEM", false));

  Opened<Handle> read = OpenPackageFile(kImage, GENERIC_READ_, FILE_SHARE_READ_, OPEN_EXISTING_);
  EXPECT_FALSE(read);
  EXPECT_EQ(read.error, ERROR_CANT_ACCESS_FILE_);
  EXPECT_FALSE(
      OpenPackageFile(kImage, GENERIC_READ_ | GENERIC_WRITE_, FILE_SHARE_WRITE_, OPEN_ALWAYS_));
  EXPECT_EQ(m.FileBytes(u"C:\\Windows\\System32\\config\\SYSTEM"), "hive");

  // Deleting the name removes the link, not the hive.
  EXPECT_TRUE(DeletePackageFile(kImage));
  EXPECT_FALSE(m.PathFileExists(kImage));
  EXPECT_EQ(m.FileBytes(u"C:\\Windows\\System32\\config\\SYSTEM"), "hive");
  EXPECT_TRUE(DeletePackageFile(kImage));  // already gone
}

TEST_F(PackageFolder, FilesOfAFolderOthersCanChangeAreRefused) {
  ASSERT_TRUE(m.CreateDirectory(kFolder));
  ASSERT_TRUE(m.PutFile(kImage, "image"));
  EXPECT_FALSE(OpenPackageFile(kImage, GENERIC_READ_, FILE_SHARE_READ_, OPEN_EXISTING_));
  EXPECT_FALSE(DeletePackageFile(kImage));
  EXPECT_TRUE(m.PathFileExists(kImage));
}

}  // namespace
}  // namespace lwp
