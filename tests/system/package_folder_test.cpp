// The package folder on a machine where other users live: what the program finds there, what it
// makes of it, and how package files are opened and deleted.
#include "system/package_folder.h"

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/sim/sim_machine.h"
#include "system/run_log.h"
#include "tests/support/result_value.h"
#include "tests/support/sim_disks.h"
#include "text/wide.h"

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
    ResetRunLog();
  }
  ~PackageFolder() override { ResetRunLog(); }
  // What the checks logged: no log file is set, so every line waits in memory.
  static std::string Logged() {
    std::string text;
    for (const std::u16string& line : PendingRunLogLines()) text += ToUtf8(line) + "\n";
    return text;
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
  Result<std::unique_ptr<Handle>> file = OpenPackageFile(kImage, GENERIC_WRITE_, 0, CREATE_NEW_);
  ASSERT_TRUE(file);
  EXPECT_FALSE(m.UserMayWrite(kImage));
}

// What a user could have put into a folder they may change, each under the name the program
// uses it by: a manifest and an image of their choosing, a partial download with a chosen start,
// a second name of a system file, a link in place of the log, a store copy to restore from.
struct Plant {
  const char16_t* name;
  std::string bytes;
};
const Plant kPlants[] = {
    {u"localwinpe.xml", "<planted manifest/>"},
    {u"WINPE.WIM", "planted image"},
    {u"WINPE.WIM.part", "chosen prefix"},
    {u"BCD.before", "planted store copy"},
};
constexpr char16_t kSystemFile[] = u"C:\\Windows\\System32\\config\\SAM";
constexpr char16_t kSystemLink[] = u"C:\\Windows\\win.ini";

// A system file only administrators may change, so that nothing but its names tells it apart.
FileSecurity SystemFileSecurity() {
  FileSecurity security = PackageFolderSecurity();
  security.owner = kSidSystem;
  return security;
}

TEST_F(PackageFolder, AFolderOthersCouldChangeIsMovedAsideWithAllItHolds) {
  enum class Kind { DefaultList, UserOwned, JunctionToUserFolder, PlainFile };
  struct Case {
    const char* name;
    Kind kind;
  };
  for (const Case& c : {Case{"made with the drive root's list", Kind::DefaultList},
                        Case{"owned by a user", Kind::UserOwned},
                        Case{"a junction to a user's folder", Kind::JunctionToUserFolder},
                        Case{"a plain file", Kind::PlainFile}}) {
    SCOPED_TRACE(c.name);
    SimMachine machine;
    ScopedPlatform on(machine);
    AddPlainVolumes(machine);
    machine.SetPrivilegeEnabled(u"SeTakeOwnershipPrivilege", true);
    machine.SetPrivilegeEnabled(u"SeRestorePrivilege", true);
    machine.SetPrivilegeEnabled(u"SeBackupPrivilege", true);
    ASSERT_TRUE(machine.PutFile(kSystemFile, "hive"));
    ASSERT_TRUE(machine.PutSecurity(kSystemFile, SystemFileSecurity()));
    ASSERT_TRUE(machine.PutFile(kSystemLink, "[fonts]"));
    ASSERT_TRUE(machine.PutSecurity(kSystemLink, SystemFileSecurity()));

    std::u16string holder = kFolder;  // where the plants lie
    switch (c.kind) {
      case Kind::DefaultList:
        ASSERT_TRUE(machine.files().CreateDirectory(kFolder));
        break;
      case Kind::UserOwned:
        ASSERT_TRUE(machine.files().CreateDirectory(kFolder));
        ASSERT_TRUE(machine.PutSecurity(
            kFolder, {kSimOtherUserSid, true, {{kSimOtherUserSid, true, FILE_ALL_ACCESS_, 3}}}));
        break;
      case Kind::JunctionToUserFolder:
        holder = u"C:\\Users\\Public\\Planted";
        ASSERT_TRUE(machine.MakeFolders(holder));
        ASSERT_TRUE(machine.PutLink(kFolder, holder, true));
        break;
      case Kind::PlainFile:
        ASSERT_TRUE(machine.PutFile(kFolder, "not a folder"));
        break;
    }
    if (c.kind != Kind::PlainFile) {
      for (const Plant& p : kPlants) ASSERT_TRUE(machine.PutFile(holder + u"\\" + p.name, p.bytes));
      ASSERT_TRUE(machine.PutHardLink(holder + u"\\BOOT.SDI", kSystemFile));
      ASSERT_TRUE(machine.PutLink(holder + u"\\localwinpe.log", kSystemLink, false));
    }
    const FileSecurity systemSecurity = *machine.SecurityOf(kSystemFile);

    EXPECT_EQ(SecurePackageFolder(kFolder), PackageFolderOutcome::Replaced);
    EXPECT_EQ(ValueOf(machine.files().GetFileAttributes(kFolder)), FILE_ATTRIBUTE_DIRECTORY_);
    EXPECT_EQ(*machine.SecurityOf(kFolder), PackageFolderSecurity());
    // Nothing of it is used: every name opens as missing in the new folder.
    for (const char16_t* name : {u"localwinpe.xml", u"WINPE.WIM", u"WINPE.WIM.part", u"BCD.before",
                                 u"BOOT.SDI", u"localwinpe.log"}) {
      Result<std::unique_ptr<Handle>> file = OpenPackageFile(
          std::u16string(kFolder) + u"\\" + name, GENERIC_READ_, FILE_SHARE_READ_, OPEN_EXISTING_);
      EXPECT_EQ(file.error(), ERROR_FILE_NOT_FOUND_);
    }
    // ... and all of it is kept for a person to look at, as it was.
    const std::u16string aside = u"C:\\WINPE.untrusted-1";
    if (c.kind == Kind::PlainFile) {
      EXPECT_EQ(machine.FileBytes(aside), "not a folder");
    } else {
      const std::u16string kept = c.kind == Kind::JunctionToUserFolder ? holder : aside;
      EXPECT_TRUE(machine.files().PathFileExists(aside));
      for (const Plant& p : kPlants) EXPECT_EQ(machine.FileBytes(kept + u"\\" + p.name), p.bytes);
      EXPECT_EQ(machine.FileBytes(kept + u"\\BOOT.SDI"), "hive");
    }
    EXPECT_EQ(machine.FileBytes(kSystemFile), "hive");
    EXPECT_EQ(*machine.SecurityOf(kSystemFile), systemSecurity);
    EXPECT_EQ(machine.FileBytes(kSystemLink), "[fonts]");
    EXPECT_EQ(machine.CountCalls("Handle.SetOwner"), 0u);
    EXPECT_EQ(machine.CountCalls("Handle.SetAccessList"), 0u);
  }
}

// In a folder of administrators, a name the program could not have made is removed when the
// program comes to use it (the name only: what it leads to stays as it was) and the open goes on
// as if it had not been there. The program's own files are used as they are.
TEST_F(PackageFolder, InASafeFolderWhatWeCouldNotHaveMadeIsRemovedNotUsed) {
  constexpr char16_t kName[] = u"C:\\WINPE\\WINPE.WIM.part";
  enum class Plant {
    Ours,
    UserOwned,
    UserClosed,
    OthersMayWrite,
    HardLink,
    Link,
    OursNamedElsewhere
  };
  struct Case {
    const char* name;
    Plant plant;
    uint32_t disposition;
  };
  const Case cases[] = {
      {"our own file", Plant::Ours, OPEN_EXISTING_},
      {"a user's file, resumed", Plant::UserOwned, OPEN_ALWAYS_},
      {"a user's file closed to administrators", Plant::UserClosed, OPEN_EXISTING_},
      {"ours, but others may write it", Plant::OthersMayWrite, OPEN_EXISTING_},
      {"a second name of a system file, resumed", Plant::HardLink, OPEN_ALWAYS_},
      {"a second name of a system file, rewritten", Plant::HardLink, CREATE_ALWAYS_},
      {"a second name of a system file, read", Plant::HardLink, OPEN_EXISTING_},
      {"a link to a system file, rewritten", Plant::Link, CREATE_ALWAYS_},
      // Someone who may read it named our file in a folder of theirs: it could be changed no
      // more than before, but a file with a name elsewhere is never ours to rely on.
      {"ours, with a name elsewhere", Plant::OursNamedElsewhere, OPEN_EXISTING_},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimMachine machine;
    ScopedPlatform on(machine);
    AddPlainVolumes(machine);
    machine.SetPrivilegeEnabled(u"SeRestorePrivilege", true);
    machine.SetPrivilegeEnabled(u"SeBackupPrivilege", true);
    ASSERT_EQ(SecurePackageFolder(kFolder), PackageFolderOutcome::Created);
    ASSERT_TRUE(machine.PutFile(kSystemFile, "hive"));
    ASSERT_TRUE(machine.PutSecurity(kSystemFile, SystemFileSecurity()));
    switch (c.plant) {
      case Plant::HardLink:
        ASSERT_TRUE(machine.PutHardLink(kName, kSystemFile));
        break;
      case Plant::Link:
        ASSERT_TRUE(machine.PutLink(kName, kSystemFile, false));
        break;
      default:
        ASSERT_TRUE(machine.PutFile(kName, "chosen prefix"));
        break;
    }
    if (c.plant == Plant::UserOwned) {
      ASSERT_TRUE(machine.PutSecurity(kName, {kSimOtherUserSid, false, {}}));
    }
    if (c.plant == Plant::UserClosed) {
      ASSERT_TRUE(machine.PutSecurity(
          kName, {kSimOtherUserSid, true, {{kSimOtherUserSid, true, FILE_ALL_ACCESS_, 0}}}));
    }
    if (c.plant == Plant::OthersMayWrite) {
      ASSERT_TRUE(machine.PutSecurity(
          kName, {kSidAdministrators, false, {{kSidUsers, true, FILE_ALL_ACCESS_, 0}}}));
    }
    if (c.plant == Plant::OursNamedElsewhere) {
      ASSERT_TRUE(machine.MakeFolders(u"C:\\Users\\Public"));
      ASSERT_TRUE(machine.PutHardLink(u"C:\\Users\\Public\\mine.wim", kName));
    }
    const FileSecurity systemSecurity = *machine.SecurityOf(kSystemFile);

    Result<std::unique_ptr<Handle>> file =
        OpenPackageFile(kName, GENERIC_READ_ | GENERIC_WRITE_, FILE_SHARE_READ_, c.disposition);
    if (c.plant == Plant::Ours) {
      ASSERT_TRUE(file);
      EXPECT_EQ(ValueOf((*file)->Size()), uint64_t(13));  // used as it is
    } else if (c.disposition == OPEN_EXISTING_) {
      EXPECT_FALSE(file);
      EXPECT_EQ(file.error(), ERROR_FILE_NOT_FOUND_);
      EXPECT_FALSE(machine.files().PathFileExists(kName));
    } else {
      ASSERT_TRUE(file);
      EXPECT_EQ(ValueOf((*file)->Size()), uint64_t(0));  // a fresh file, nothing resumed
      EXPECT_EQ(ValueOf((*file)->LinkCount()), 1u);
      EXPECT_EQ(machine.SecurityOf(kName)->owner, kSidAdministrators);
      EXPECT_FALSE(machine.UserMayWrite(kName));
    }
    EXPECT_EQ(machine.FileBytes(kSystemFile), "hive");
    EXPECT_EQ(*machine.SecurityOf(kSystemFile), systemSecurity);
    if (c.plant == Plant::OursNamedElsewhere) {
      EXPECT_EQ(machine.FileBytes(u"C:\\Users\\Public\\mine.wim"), "chosen prefix");
    }
    EXPECT_EQ(machine.CountCalls("Handle.SetOwner"), 0u);
    EXPECT_EQ(machine.CountCalls("Handle.SetAccessList"), 0u);
  }
}

// Where the security policy gives what administrators make to their own account ("Object
// creator"), the program's files are still the administrators' and used as such. A file of any
// other owner is refused and the log says whose it was: a user's, and one that a program of the
// administrator's own account made without naming an owner, which that account's programs could
// change without elevation.
TEST_F(PackageFolder, WhereNewFilesBelongToTheirCreatorOursAreAcceptedAndOthersRefusedAndLogged) {
  m.SetDefaultOwner(kSimProgramUserSid);
  ASSERT_EQ(SecurePackageFolder(kFolder), PackageFolderOutcome::Created);
  {
    Result<std::unique_ptr<Handle>> made = OpenPackageFile(kImage, GENERIC_WRITE_, 0, CREATE_NEW_);
    ASSERT_TRUE(made) << made.error();
    ASSERT_EQ(ValueOf((*made)->Write(reinterpret_cast<const uint8_t*>("image"), 5)), 5u);
  }
  EXPECT_EQ(m.SecurityOf(kImage)->owner, kSidAdministrators);
  Result<std::unique_ptr<Handle>> again =
      OpenPackageFile(kImage, GENERIC_READ_, FILE_SHARE_READ_, OPEN_EXISTING_);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(ValueOf((*again)->Size()), uint64_t(5));
  again->reset();

  const std::u16string users = u"C:\\WINPE\\localwinpe.xml";
  const std::u16string accounts = u"C:\\WINPE\\WINPE.WIM.part";
  ASSERT_TRUE(m.PutFile(users, "<planted manifest/>"));
  ASSERT_TRUE(m.PutSecurity(users, {kSimOtherUserSid, false, {}}));
  ASSERT_TRUE(m.files().CreateFile(accounts, GENERIC_WRITE_, 0, CREATE_NEW_, 0));
  for (const std::u16string& planted : {users, accounts}) {
    EXPECT_EQ(OpenPackageFile(planted, GENERIC_READ_, FILE_SHARE_READ_, OPEN_EXISTING_).error(),
              ERROR_FILE_NOT_FOUND_);
    EXPECT_FALSE(m.files().PathFileExists(planted));
  }
  const std::string log = Logged();
  EXPECT_NE(log.find("package file C:\\WINPE\\localwinpe.xml refused (owned by " +
                     ToUtf8(kSimOtherUserSid) + "): removed"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("package file C:\\WINPE\\WINPE.WIM.part refused (owned by " +
                     ToUtf8(kSimProgramUserSid) + "): removed"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("WINPE.WIM refused"), std::string::npos) << log;
}

// No access list at all lets everyone do everything: a package folder or file without one is as
// unsafe as one that lets others change it, whoever owns it.
TEST_F(PackageFolder, NoAccessListAtAllIsUnsafeForTheFolderAndForItsFiles) {
  const FileSecurity noList{kSidAdministrators, true, {}, true};
  ASSERT_TRUE(m.files().CreateDirectoryWithSecurity(kFolder, noList));
  ASSERT_TRUE(m.PutFile(kImage, "planted image"));
  EXPECT_EQ(SecurePackageFolder(kFolder), PackageFolderOutcome::Replaced);
  EXPECT_EQ(*m.SecurityOf(kFolder), PackageFolderSecurity());
  EXPECT_EQ(m.FileBytes(u"C:\\WINPE.untrusted-1\\WINPE.WIM"), "planted image");

  ASSERT_TRUE(m.PutFile(kImage, "planted image"));
  ASSERT_TRUE(m.PutSecurity(kImage, noList));
  EXPECT_EQ(OpenPackageFile(kImage, GENERIC_READ_, FILE_SHARE_READ_, OPEN_EXISTING_).error(),
            ERROR_FILE_NOT_FOUND_);
  EXPECT_FALSE(m.files().PathFileExists(kImage));

  const std::string log = Logged();
  EXPECT_NE(log.find("package folder C:\\WINPE refused (no access list, so everyone may change "
                     "it): moved aside as C:\\WINPE.untrusted-1"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("package file C:\\WINPE\\WINPE.WIM refused (no access list, so everyone may "
                     "change it): removed"),
            std::string::npos)
      << log;
}

// A look that fails proves nothing of who made the file: it is neither used nor removed, so the
// image of the entry the PC starts next never goes on a read that failed.
TEST_F(PackageFolder, AFileThatCannotBeLookedAtIsLeftAsItIs) {
  // The folder is looked at first, by its attributes and access list; a file's names are counted
  // only on the file.
  for (const char* call : {"Handle.LinkCount"}) {
    SCOPED_TRACE(call);
    ResetRunLog();
    ASSERT_NE(SecurePackageFolder(kFolder), PackageFolderOutcome::Failed);
    {
      Result<std::unique_ptr<Handle>> made =
          OpenPackageFile(kImage, GENERIC_WRITE_, 0, CREATE_ALWAYS_);
      ASSERT_TRUE(made) << made.error();
    }
    // The first look at the name is the one that fails.
    m.FailNthCall(call, 1, ERROR_ACCESS_DENIED_);
    EXPECT_FALSE(OpenPackageFile(kImage, GENERIC_READ_, FILE_SHARE_READ_, OPEN_EXISTING_));
    m.FailNthCall(call, 1, ERROR_ACCESS_DENIED_);
    EXPECT_FALSE(DropPackageFileUnlessOurs(kImage));
    m.FailNthCall(call, 0, 0);
    EXPECT_TRUE(m.files().PathFileExists(kImage));
    EXPECT_NE(Logged().find("left as it is"), std::string::npos) << Logged();
  }
}

TEST_F(PackageFolder, AFolderOfThatNameIsNeitherOpenedNorRemoved) {
  ASSERT_EQ(SecurePackageFolder(kFolder), PackageFolderOutcome::Created);
  ASSERT_TRUE(m.MakeFolders(kImage));
  EXPECT_EQ(OpenPackageFile(kImage, GENERIC_READ_, FILE_SHARE_READ_, OPEN_ALWAYS_).error(),
            ERROR_CANT_ACCESS_FILE_);
  EXPECT_FALSE(DeletePackageFile(kImage));
  EXPECT_FALSE(DropPackageFileUnlessOurs(kImage));
  EXPECT_EQ(ValueOf(m.files().GetFileAttributes(kImage)), FILE_ATTRIBUTE_DIRECTORY_);
}

// Deleting a name removes that name: a link goes, not what it leads to, and a second name of a
// system file goes while the system file stays.
TEST_F(PackageFolder, DeletingRemovesTheNameNeverWhatItLeadsTo) {
  ASSERT_EQ(SecurePackageFolder(kFolder), PackageFolderOutcome::Created);
  ASSERT_TRUE(m.PutFile(kSystemFile, "hive"));
  ASSERT_TRUE(m.PutLink(kImage, kSystemFile, false));
  ASSERT_TRUE(m.PutHardLink(u"C:\\WINPE\\BOOT.SDI", kSystemFile));
  EXPECT_TRUE(DeletePackageFile(kImage));
  EXPECT_TRUE(DeletePackageFile(u"C:\\WINPE\\BOOT.SDI"));
  EXPECT_FALSE(m.files().PathFileExists(kImage));
  EXPECT_FALSE(m.files().PathFileExists(u"C:\\WINPE\\BOOT.SDI"));
  EXPECT_EQ(m.FileBytes(kSystemFile), "hive");
  EXPECT_TRUE(DeletePackageFile(kImage));  // already gone
}

// A rename lands on its name only after whatever lay there is gone: never through a link, never
// onto another name of a system file; and only a file of ours is renamed.
TEST_F(PackageFolder, ARenameClearsItsTargetNameAndMovesOnlyOurFiles) {
  ASSERT_EQ(SecurePackageFolder(kFolder), PackageFolderOutcome::Created);
  ASSERT_TRUE(m.PutFile(kSystemFile, "hive"));
  ASSERT_TRUE(m.PutSecurity(kSystemFile, SystemFileSecurity()));
  const std::u16string part = std::u16string(kImage) + u".part";
  ASSERT_TRUE(m.PutFile(part, "image"));
  ASSERT_TRUE(m.PutHardLink(kImage, kSystemFile));
  EXPECT_TRUE(RenamePackageFile(part, kImage));
  EXPECT_EQ(m.FileBytes(kImage), "image");
  EXPECT_EQ(m.FileBytes(kSystemFile), "hive");

  ASSERT_TRUE(m.PutLink(part, kSystemFile, false));
  EXPECT_FALSE(RenamePackageFile(part, kImage));
  EXPECT_EQ(m.FileBytes(kImage), "image");
  EXPECT_FALSE(RenamePackageFile(kImage, u"C:\\Windows\\WINPE.WIM"));  // out of the folder
}

TEST_F(PackageFolder, FilesOfAFolderOthersCanChangeAreRefused) {
  ASSERT_TRUE(m.files().CreateDirectory(kFolder));
  ASSERT_TRUE(m.PutFile(kImage, "image"));
  EXPECT_FALSE(OpenPackageFile(kImage, GENERIC_READ_, FILE_SHARE_READ_, OPEN_EXISTING_));
  EXPECT_FALSE(DeletePackageFile(kImage));
  EXPECT_TRUE(m.files().PathFileExists(kImage));
}

}  // namespace
}  // namespace lwp
