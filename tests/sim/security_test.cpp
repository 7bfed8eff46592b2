// Owners, access lists, links and free space of the simulated machine's files.
#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/sim/sim_description.h"
#include "platform/sim/sim_machine.h"
#include "tests/support/result_value.h"
#include "tests/support/sim_disks.h"

namespace lwp {
namespace {

using namespace win;

constexpr uint32_t kShareAll = FILE_SHARE_READ_ | FILE_SHARE_WRITE_ | FILE_SHARE_DELETE_;

class SimSecurity : public ::testing::Test {
 protected:
  SimSecurity() { AddPlainVolumes(m); }
  Result<std::unique_ptr<Handle>> Open(const std::u16string& path, uint32_t access,
                                       uint32_t disposition, uint32_t flags = 0) {
    return m.files().CreateFile(path, access, kShareAll, disposition, flags);
  }
  SimMachine m;
};

TEST_F(SimSecurity, AFolderMadeWithDefaultSecurityIsOpenToEveryUserAndOneMadeProtectedIsNot) {
  ASSERT_TRUE(m.files().CreateDirectory(u"C:\\Open"));
  ASSERT_TRUE(m.PutFile(u"C:\\Open\\a.bin", "a"));
  // The root passes "modify" to what is made below it: any signed-in user may change both.
  EXPECT_TRUE(m.UserMayWrite(u"C:\\Open"));
  EXPECT_TRUE(m.UserMayWrite(u"C:\\Open\\a.bin"));
  EXPECT_TRUE(m.UserMayWrite(u"C:\\"));  // the root lets users add folders of their own

  FileSecurity closed{
      kSidAdministrators,
      true,
      {{kSidAdministrators, true, FILE_ALL_ACCESS_, OBJECT_INHERIT_ACE_ | CONTAINER_INHERIT_ACE_},
       {kSidUsers, true, FILE_GENERIC_READ_EXECUTE_,
        OBJECT_INHERIT_ACE_ | CONTAINER_INHERIT_ACE_}}};
  ASSERT_TRUE(m.files().CreateDirectoryWithSecurity(u"C:\\Closed", closed));
  ASSERT_TRUE(Open(u"C:\\Closed\\b.bin", GENERIC_WRITE_, CREATE_NEW_));
  EXPECT_FALSE(m.UserMayWrite(u"C:\\Closed"));
  EXPECT_FALSE(m.UserMayWrite(u"C:\\Closed\\b.bin"));
  // The file inherits the folder's entries, marked as inherited, and is the program's.
  FileSecurity file = *m.SecurityOf(u"C:\\Closed\\b.bin");
  EXPECT_EQ(file.owner, kSidAdministrators);
  ASSERT_EQ(file.entries.size(), 2u);
  EXPECT_EQ(file.entries[0].flags, INHERITED_ACE_);
}

// What the program makes without naming an owner belongs to its token's default owner, which a
// machine's policy may make the administrator's own account; what it names an owner for belongs
// to that account from the start, and an open of an existing file never changes its owner.
TEST_F(SimSecurity, NewEntriesBelongToTheTokensDefaultOwnerUnlessTheOpenNamesOne) {
  constexpr WinError kInvalidOwner = 1307;
  for (const bool creator : {false, true}) {
    SCOPED_TRACE(creator ? "object creator" : "Administrators");
    SimMachine machine;
    AddPlainVolumes(machine);
    if (creator)
      machine.SetDefaultOwner(kSimProgramUserSid);
    const std::u16string expected = creator ? kSimProgramUserSid : kSidAdministrators;
    ASSERT_TRUE(machine.files().CreateDirectory(u"C:\\Made"));
    ASSERT_TRUE(machine.files().CreateDirectoryWithSecurity(u"C:\\Listed", {u"", true, {}}));
    ASSERT_TRUE(
        machine.files().CreateFile(u"C:\\Made\\plain.bin", GENERIC_WRITE_, 0, CREATE_NEW_, 0));
    EXPECT_EQ(machine.SecurityOf(u"C:\\Made")->owner, expected);
    EXPECT_EQ(machine.SecurityOf(u"C:\\Listed")->owner, expected);
    EXPECT_EQ(machine.SecurityOf(u"C:\\Made\\plain.bin")->owner, expected);

    ASSERT_TRUE(machine.files().CreateFileOwned(u"C:\\Made\\named.bin", GENERIC_WRITE_, 0,
                                                CREATE_NEW_, 0, kSidAdministrators));
    EXPECT_EQ(machine.SecurityOf(u"C:\\Made\\named.bin")->owner, kSidAdministrators);
    ASSERT_TRUE(machine.files().CreateFileOwned(u"C:\\Made\\plain.bin", GENERIC_WRITE_, 0,
                                                CREATE_ALWAYS_, 0, kSidAdministrators));
    EXPECT_EQ(machine.SecurityOf(u"C:\\Made\\plain.bin")->owner, expected);
    // Only an account of the token's own, as for SetOwner.
    Result<std::unique_ptr<Handle>> theirs = machine.files().CreateFileOwned(
        u"C:\\Made\\theirs.bin", GENERIC_WRITE_, 0, CREATE_NEW_, 0, kSimOtherUserSid);
    EXPECT_EQ(theirs.error(), kInvalidOwner);
    EXPECT_FALSE(machine.files().PathFileExists(u"C:\\Made\\theirs.bin"));
  }
}

TEST_F(SimSecurity, TakingOwnershipNeedsTheRightOrThePrivilegeAndOwnersMayRewriteTheList) {
  ASSERT_TRUE(m.files().CreateDirectory(u"C:\\Theirs"));
  // A folder a user made and closed to everyone else, administrators included.
  ASSERT_TRUE(m.PutSecurity(
      u"C:\\Theirs", {kSimOtherUserSid, true, {{kSimOtherUserSid, true, FILE_ALL_ACCESS_, 3}}}));
  const uint32_t itself = FILE_FLAG_BACKUP_SEMANTICS_;
  EXPECT_FALSE(Open(u"C:\\Theirs", READ_CONTROL_, OPEN_EXISTING_, itself));
  EXPECT_FALSE(Open(u"C:\\Theirs", WRITE_OWNER_, OPEN_EXISTING_, itself));

  m.SetPrivilegeEnabled(u"SeTakeOwnershipPrivilege", true);
  auto owner = Open(u"C:\\Theirs", WRITE_OWNER_, OPEN_EXISTING_, itself);
  ASSERT_TRUE(owner);
  // Only an account of the program's own token may be made the owner.
  EXPECT_FALSE((*owner)->SetOwner(kSidUsers));
  EXPECT_FALSE((*owner)->SetAccessList({}));  // the list needs WRITE_DAC
  ASSERT_TRUE((*owner)->SetOwner(kSidAdministrators));
  owner->reset();

  // Now the owner, the program may rewrite the list, and then open what it holds.
  auto list = Open(u"C:\\Theirs", READ_CONTROL_ | WRITE_DAC_, OPEN_EXISTING_, itself);
  ASSERT_TRUE(list);
  ASSERT_TRUE(
      (*list)->SetAccessList({u"", true, {{kSidAdministrators, true, FILE_ALL_ACCESS_, 3}}}));
  EXPECT_EQ(ValueOf((*list)->GetSecurity())->owner, kSidAdministrators);
  EXPECT_FALSE(m.UserMayWrite(u"C:\\Theirs"));
}

TEST_F(SimSecurity, LinksLeadElsewhereUnlessTheLinkItselfIsAskedFor) {
  ASSERT_TRUE(m.PutFile(u"C:\\Windows\\System32\\config\\SAM", "secrets"));
  ASSERT_TRUE(m.MakeFolders(u"C:\\Pkg"));
  ASSERT_TRUE(m.PutLink(u"C:\\Pkg\\Dir", u"C:\\Windows\\System32", true));
  ASSERT_TRUE(m.PutLink(u"C:\\Pkg\\file.bin", u"C:\\Windows\\System32\\config\\SAM", false));

  // Through the junction and the file link, names reach the targets.
  EXPECT_EQ(m.FileBytes(u"C:\\Pkg\\Dir\\config\\SAM"), "secrets");
  auto followed = Open(u"C:\\Pkg\\file.bin", GENERIC_READ_, OPEN_EXISTING_);
  ASSERT_TRUE(followed);
  EXPECT_EQ(ValueOf((*followed)->Read(10))->size(), 7u);
  EXPECT_EQ(ValueOf((*followed)->Attributes()).value() & FILE_ATTRIBUTE_REPARSE_POINT_, 0u);

  // Asked for itself, the link is an entry of its own, marked as a reparse point.
  auto link = Open(u"C:\\Pkg\\file.bin", GENERIC_READ_ | DELETE_, OPEN_EXISTING_,
                   FILE_FLAG_OPEN_REPARSE_POINT_);
  ASSERT_TRUE(link);
  EXPECT_NE(ValueOf((*link)->Attributes()).value() & FILE_ATTRIBUTE_REPARSE_POINT_, 0u);
  EXPECT_NE(ValueOf(m.files().GetFileAttributes(u"C:\\Pkg\\Dir")).value_or(0) &
                FILE_ATTRIBUTE_REPARSE_POINT_,
            0u);

  // Deleting through the handle of the link removes the link, never its target.
  ASSERT_TRUE((*link)->DeleteOnClose());
  EXPECT_TRUE(
      m.files().PathFileExists(u"C:\\Pkg\\file.bin"));  // still there while the handle is open
  link->reset();
  EXPECT_FALSE(m.files().PathFileExists(u"C:\\Pkg\\file.bin"));
  EXPECT_EQ(m.FileBytes(u"C:\\Windows\\System32\\config\\SAM"), "secrets");

  // A link to itself ends, as Windows ends it, with an error.
  ASSERT_TRUE(m.PutLink(u"C:\\Pkg\\Loop", u"C:\\Pkg\\Loop", true));
  EXPECT_FALSE(Open(u"C:\\Pkg\\Loop\\x", GENERIC_READ_, OPEN_EXISTING_));
}

TEST_F(SimSecurity, FreeSpaceShrinksAsFilesGrowAndAFullVolumeRefusesTheWrite) {
  SimVolume e;
  e.guid.data1 = 0xE;
  e.letter = u'E';
  e.freeBytes = 1000;
  m.AddVolume(e);
  auto file = Open(u"E:\\f.bin", GENERIC_WRITE_, CREATE_NEW_);
  ASSERT_TRUE(file);
  std::vector<uint8_t> bytes(600, 'x');
  ASSERT_EQ(ValueOf((*file)->Write(bytes.data(), 600)), 600u);
  EXPECT_EQ(ValueOf(m.storage().GetDiskFreeSpaceEx(u"E:\\")), 400u);
  // Rewriting what is there takes nothing; growing past the free space fails whole.
  ASSERT_TRUE((*file)->SeekFromStart(0));
  ASSERT_EQ(ValueOf((*file)->Write(bytes.data(), 600)), 600u);
  EXPECT_EQ((*file)->Write(bytes.data(), 401).error(), ERROR_DISK_FULL_);
  file->reset();
  ASSERT_TRUE(m.files().DeleteFile(u"E:\\f.bin"));
  EXPECT_EQ(ValueOf(m.storage().GetDiskFreeSpaceEx(u"E:\\")), 1000u);
}

TEST(SimSecurityDescription, OwnersListsAndLinksAreDescribed) {
  SimDescriptionResult loaded = LoadSimMachineText(R"({
    "volumes": [{"guid": "{00000000-0000-0000-0000-00000000000c}", "letter": "C",
      "freeBytes": "1 GiB", "files": [
        {"path": "\\WINPE", "folder": true, "owner": "user",
         "access": [{"account": "user", "rights": "full", "inherit": ["files", "folders"]}]},
        {"path": "\\WINPE\\BOOT.SDI", "link": "C:\\Windows\\System32\\drivers\\x.sys"},
        {"path": "\\Safe", "folder": true, "protected": true,
         "access": [{"account": "Administrators", "rights": "full"},
                    {"account": "Users", "rights": "write", "deny": true}]},
        {"path": "\\Safe\\open.bin", "text": "x", "access": null}]}]})",
                                                   "x.json");
  ASSERT_TRUE(loaded.machine) << loaded.error;
  SimMachine& m = *loaded.machine;
  EXPECT_EQ(m.SecurityOf(u"C:\\WINPE")->owner, kSimOtherUserSid);
  EXPECT_TRUE(m.UserMayWrite(u"C:\\WINPE"));
  EXPECT_NE(ValueOf(m.files().GetFileAttributes(u"C:\\WINPE\\BOOT.SDI")).value_or(0) &
                FILE_ATTRIBUTE_REPARSE_POINT_,
            0u);
  FileSecurity safe = *m.SecurityOf(u"C:\\Safe");
  EXPECT_TRUE(safe.protectedList);
  ASSERT_EQ(safe.entries.size(), 2u);
  EXPECT_FALSE(safe.entries[1].allow);
  EXPECT_FALSE(m.UserMayWrite(u"C:\\Safe"));
  // No list at all: nothing is inherited, and everyone may do everything, the program too.
  FileSecurity open = *m.SecurityOf(u"C:\\Safe\\open.bin");
  EXPECT_TRUE(open.nullList);
  EXPECT_TRUE(open.entries.empty());
  EXPECT_TRUE(m.UserMayWrite(u"C:\\Safe\\open.bin"));
  EXPECT_TRUE(m.files().CreateFile(u"C:\\Safe\\open.bin", WRITE_DAC_ | GENERIC_WRITE_, 0,
                                   OPEN_EXISTING_, 0));
}

}  // namespace
}  // namespace lwp
