// The places the program prepares on the Windows drive before anything is downloaded: the
// package folder, and the download folder, which the program can do without and so never takes
// from whoever made it.
#include "app/package_places.h"

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/sim/sim_machine.h"
#include "system/package_folder.h"
#include "system/run_log.h"
#include "tests/support/result_value.h"
#include "tests/support/sim_disks.h"

namespace lwp {
namespace {

constexpr char16_t kLevel[] = u"C:\\Brackwell";
constexpr char16_t kDownloadFolder[] = u"C:\\Brackwell\\WINPE";

TEST(PackagePlaces, TheDownloadFolderIsMadeForAdministratorsOrLeftAlone) {
  enum class Found { Nothing, OursAlready, UsersFolder, JunctionToUsersFolder };
  struct Case {
    const char* name;
    Found found;
    bool made;  // the download folder is there afterwards, for administrators only
  };
  for (const Case& c :
       {Case{"nothing there", Found::Nothing, true},
        Case{"a folder of administrators", Found::OursAlready, true},
        Case{"a user's folder", Found::UsersFolder, false},
        Case{"a junction to a user's folder", Found::JunctionToUsersFolder, false}}) {
    SCOPED_TRACE(c.name);
    SimMachine machine;
    ScopedPlatform on(machine);
    AddPlainVolumes(machine);
    ResetRunLog();
    const std::u16string target = u"C:\\Users\\Public\\Elsewhere";
    switch (c.found) {
      case Found::Nothing:
        break;
      case Found::OursAlready:
        ASSERT_TRUE(machine.files().CreateDirectoryWithSecurity(kLevel, PackageFolderSecurity()));
        break;
      case Found::UsersFolder:
        ASSERT_TRUE(
            machine.files().CreateDirectory(kLevel));  // the drive root lets users change it
        break;
      case Found::JunctionToUsersFolder:
        ASSERT_TRUE(machine.MakeFolders(target));
        ASSERT_TRUE(machine.PutLink(kLevel, target, true));
        break;
    }

    PreparePackagePlaces(ReadSystemEnvironment());

    if (c.made) {
      EXPECT_EQ(ValueOf(machine.files().GetFileAttributes(kDownloadFolder)),
                win::FILE_ATTRIBUTE_DIRECTORY_);
      EXPECT_FALSE(machine.UserMayWrite(kLevel));
      EXPECT_FALSE(machine.UserMayWrite(kDownloadFolder));
    } else {
      EXPECT_FALSE(machine.files().PathFileExists(kDownloadFolder));
      EXPECT_FALSE(machine.files().PathFileExists(target + u"\\WINPE"));
      // What was there stays as its owner left it, where it was.
      EXPECT_TRUE(machine.UserMayWrite(kLevel));
      EXPECT_FALSE(machine.files().PathFileExists(u"C:\\Brackwell.untrusted-1"));
      std::optional<std::string> log = machine.FileBytes(u"C:\\WINPE\\localwinpe.log");
      EXPECT_NE(log.value_or("").find("download folder: C:\\Brackwell"), std::string::npos);
    }
    // The package folder is the program's whatever became of the other one.
    EXPECT_EQ(*machine.SecurityOf(u"C:\\WINPE"), PackageFolderSecurity());
    EXPECT_EQ(machine.CountCalls("Handle.SetOwner"), 0u);
    ResetRunLog();
  }
}

// A package folder others could change is replaced, and the new folder's log tells why and where
// the old one went, for whoever looks for what it held.
TEST(PackagePlaces, AReplacedPackageFolderIsLoggedWithWhereItWent) {
  SimMachine machine;
  ScopedPlatform on(machine);
  AddPlainVolumes(machine);
  ResetRunLog();
  ASSERT_TRUE(machine.files().CreateDirectory(u"C:\\WINPE"));
  ASSERT_TRUE(machine.PutFile(u"C:\\WINPE\\localwinpe.log", "a user's log"));

  PreparePackagePlaces(ReadSystemEnvironment());

  EXPECT_EQ(machine.FileBytes(u"C:\\WINPE.untrusted-1\\localwinpe.log"), "a user's log");
  std::string log = machine.FileBytes(u"C:\\WINPE\\localwinpe.log").value_or("");
  EXPECT_NE(log.find("package folder C:\\WINPE refused (Authenticated Users may change it): "
                     "moved aside as C:\\WINPE.untrusted-1"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("a user's log"), std::string::npos);
  ResetRunLog();
}

}  // namespace
}  // namespace lwp
