// File security through GetSecurityInfo/SetSecurityInfo and CreateDirectoryW's security
// attributes, links opened without being followed, and the package folder's checks built on
// them, against Wine's files.
#include "win32_test_support.h"

#include <sstream>

#include "platform/files.h"
#include "system/package_folder.h"
#include "tests/support/result_value.h"

namespace lwp::win32test {
namespace {

constexpr char kWineKeepsNoSecurity[] =
    "Wine keeps no owner or access list of a file (it answers them from the Unix mode, every "
    "file owned by the Wine user); this check needs Windows' own file security";

std::string Describe(const FileSecurity& security) {
  std::ostringstream out;
  out << "owner " << Narrow(security.owner) << (security.protectedList ? ", protected" : "")
      << (security.nullList ? ", no access list" : "") << ";";
  for (const AccessEntry& e : security.entries)
    out << " " << (e.allow ? "allow " : "deny ") << Narrow(e.sid) << " mask 0x" << std::hex
        << e.mask << " flags 0x" << int(e.flags) << std::dec << ";";
  return out.str();
}

std::optional<FileSecurity> SecurityOf(const std::u16string& path) {
  Result<std::unique_ptr<Handle>> entry = Win().files().CreateFile(
      path, win::READ_CONTROL_, win::FILE_SHARE_READ_ | win::FILE_SHARE_WRITE_, win::OPEN_EXISTING_,
      win::FILE_FLAG_BACKUP_SEMANTICS_ | win::FILE_FLAG_OPEN_REPARSE_POINT_);
  if (!entry)
    return std::nullopt;
  return ValueOf((*entry)->GetSecurity());
}

// FILE_WRITE_DATA is FILE_ADD_FILE on a folder.
bool LetsWrite(const FileSecurity& security, const std::u16string& sid) {
  for (const AccessEntry& e : security.entries)
    if (e.allow && e.sid == sid && (e.mask & win::FILE_WRITE_DATA_))
      return true;
  return false;
}

class Win32Security : public ::testing::Test {
 protected:
  void SetUp() override { SetPlatform(&Win32Platform()); }
  void TearDown() override { SetPlatform(nullptr); }
};

// Everything Windows and Wine have in common: the descriptors the program builds are accepted,
// and what comes back reads as owner and entries. Wine turns a written list into the Unix mode,
// so even there no one but administrators and the owner may write into the package folder.
TEST_F(Win32Security, WrittenSecurityIsAcceptedAndReadBack) {
  ScratchFolder scratch;
  const std::u16string folder = scratch.File(u"WINPE");
  ASSERT_EQ(Win().files().CreateDirectoryWithSecurity(folder, PackageFolderSecurity()).error(),
            win::ERROR_SUCCESS_);
  std::optional<FileSecurity> made = SecurityOf(folder);
  ASSERT_TRUE(made);
  SCOPED_TRACE(Describe(*made));
  EXPECT_EQ(made->owner.rfind(u"S-1-", 0), 0u);
  ASSERT_FALSE(made->entries.empty());
  for (const AccessEntry& e : made->entries) EXPECT_EQ(e.sid.rfind(u"S-1-", 0), 0u);
  for (const char16_t* other : {kSidUsers, kSidAuthenticatedUsers, kSidEveryone})
    EXPECT_FALSE(LetsWrite(*made, other)) << Narrow(other);

  const std::u16string file = scratch.File(u"taken.bin");
  WriteWholeFile(file, "x");
  FileSecurity open;
  open.entries = {{kSidEveryone, true, win::FILE_ALL_ACCESS_, 0}};
  Result<std::unique_ptr<Handle>> entry =
      Win().files().CreateFile(file, win::WRITE_OWNER_ | win::WRITE_DAC_ | win::READ_CONTROL_,
                               win::FILE_SHARE_READ_, win::OPEN_EXISTING_, 0);
  ASSERT_TRUE(entry);
  EXPECT_EQ((*entry)->SetOwner(kSidAdministrators).error(), win::ERROR_SUCCESS_);
  EXPECT_EQ((*entry)->SetAccessList(open).error(), win::ERROR_SUCCESS_);
  Result<FileSecurity> opened = (*entry)->GetSecurity();
  ASSERT_TRUE(opened);
  SCOPED_TRACE(Describe(*opened));
  EXPECT_TRUE(LetsWrite(*opened, kSidEveryone));
  EXPECT_FALSE(OnlyAdministratorsMayChange(*opened));
}

TEST_F(Win32Security, WrittenOwnerAndListReadBackUnchanged) {
  if (RunningUnderWine())
    GTEST_SKIP() << kWineKeepsNoSecurity;
  ScratchFolder scratch;
  const std::u16string folder = scratch.File(u"WINPE");
  ASSERT_TRUE(Win().files().CreateDirectoryWithSecurity(folder, PackageFolderSecurity()));
  std::optional<FileSecurity> made = SecurityOf(folder);
  ASSERT_TRUE(made);
  SCOPED_TRACE(Describe(*made));
  EXPECT_EQ(made->owner, kSidAdministrators);
  EXPECT_TRUE(made->protectedList);
  EXPECT_EQ(made->entries, PackageFolderSecurity().entries);

  // A file made inside takes the folder's inheritable entries and nothing else.
  const std::u16string file = folder + u"\\WINPE.WIM";
  WriteWholeFile(file, "image");
  std::optional<FileSecurity> inherited = SecurityOf(file);
  ASSERT_TRUE(inherited);
  SCOPED_TRACE(Describe(*inherited));
  EXPECT_TRUE(OnlyAdministratorsMayChange(*inherited));
}

TEST_F(Win32Security, PackageFilesOpenOnlyInAFolderOfAdministrators) {
  if (RunningUnderWine())
    GTEST_SKIP() << kWineKeepsNoSecurity;
  ScratchFolder scratch;
  const std::u16string folder = scratch.File(u"WINPE");
  ASSERT_EQ(SecurePackageFolder(folder), PackageFolderOutcome::Created);
  EXPECT_EQ(SecurePackageFolder(folder), PackageFolderOutcome::Kept);

  const std::u16string file = folder + u"\\WINPE.WIM";
  {
    Result<std::unique_ptr<Handle>> created =
        OpenPackageFile(file, win::GENERIC_WRITE_, win::FILE_SHARE_READ_, win::CREATE_ALWAYS_);
    ASSERT_TRUE(created) << created.error();
    ASSERT_EQ(ValueOf((*created)->Write(reinterpret_cast<const uint8_t*>("image"), 5)), 5u);
  }
  EXPECT_EQ(ReadWholeFile(file), "image");
  // Named in the open: the administrators' whatever owner the token gives what it makes.
  std::optional<FileSecurity> made = SecurityOf(file);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->owner, kSidAdministrators);
  EXPECT_TRUE(DeletePackageFile(file));
  EXPECT_FALSE(Win().files().PathFileExists(file));

  // A second name of a file elsewhere is removed, not read; the file keeps its data.
  const std::u16string elsewhere = scratch.File(u"system.dat");
  WriteWholeFile(elsewhere, "system");
  ASSERT_EQ(Win().files().CreateHardLink(file, elsewhere).error(), win::ERROR_SUCCESS_);
  Result<std::unique_ptr<Handle>> second =
      OpenPackageFile(file, win::GENERIC_READ_, win::FILE_SHARE_READ_, win::OPEN_EXISTING_);
  EXPECT_EQ(second.error(), win::ERROR_FILE_NOT_FOUND_);
  EXPECT_FALSE(Win().files().PathFileExists(file));
  EXPECT_EQ(ReadWholeFile(elsewhere), "system");

  // A folder that lets everyone write is no package folder: it is moved aside with what it
  // holds, which is kept there and never used.
  const std::u16string open = scratch.File(u"OPEN");
  FileSecurity everyone;
  everyone.owner = kSidAdministrators;
  everyone.entries = {{kSidEveryone, true, win::FILE_ALL_ACCESS_,
                       win::OBJECT_INHERIT_ACE_ | win::CONTAINER_INHERIT_ACE_}};
  ASSERT_TRUE(Win().files().CreateDirectoryWithSecurity(open, everyone));
  WriteWholeFile(open + u"\\WINPE.WIM.part", "chosen prefix");
  Result<std::unique_ptr<Handle>> refused =
      OpenPackageFile(open + u"\\WINPE.WIM", win::GENERIC_WRITE_, 0, win::CREATE_ALWAYS_);
  EXPECT_FALSE(refused);
  EXPECT_EQ(refused.error(), WinError(ERROR_CANT_ACCESS_FILE));
  EXPECT_EQ(SecurePackageFolder(open), PackageFolderOutcome::Replaced);
  EXPECT_EQ(OpenPackageFile(open + u"\\WINPE.WIM.part", win::GENERIC_READ_, win::FILE_SHARE_READ_,
                            win::OPEN_EXISTING_)
                .error(),
            win::ERROR_FILE_NOT_FOUND_);
  EXPECT_EQ(ReadWholeFile(open + u".untrusted-1\\WINPE.WIM.part"), "chosen prefix");
  EXPECT_TRUE(OpenPackageFile(open + u"\\WINPE.WIM", win::GENERIC_WRITE_, 0, win::CREATE_ALWAYS_));
}

// No access list at all lets everyone do everything: it reads back as such, never as an empty
// list, and a package folder or file without one is not used.
TEST_F(Win32Security, NoAccessListAtAllIsOpenToAll) {
  if (RunningUnderWine())
    GTEST_SKIP() << kWineKeepsNoSecurity;
  ScratchFolder scratch;
  FileSecurity noList;
  noList.owner = kSidAdministrators;
  noList.nullList = true;
  const std::u16string folder = scratch.File(u"WINPE");
  ASSERT_EQ(Win().files().CreateDirectoryWithSecurity(folder, noList).error(), win::ERROR_SUCCESS_);
  std::optional<FileSecurity> read = SecurityOf(folder);
  ASSERT_TRUE(read);
  SCOPED_TRACE(Describe(*read));
  EXPECT_TRUE(read->nullList);
  EXPECT_FALSE(OnlyAdministratorsMayChange(*read));
  EXPECT_EQ(SecurePackageFolder(folder), PackageFolderOutcome::Replaced);

  const std::u16string file = folder + u"\\WINPE.WIM";
  WriteWholeFile(file, "image");
  {
    Result<std::unique_ptr<Handle>> entry = Win().files().CreateFile(
        file, win::WRITE_DAC_ | win::READ_CONTROL_, win::FILE_SHARE_READ_, win::OPEN_EXISTING_, 0);
    ASSERT_TRUE(entry);
    ASSERT_EQ((*entry)->SetAccessList(noList).error(), win::ERROR_SUCCESS_);
    EXPECT_TRUE((*entry)->GetSecurity()->nullList);
  }
  EXPECT_EQ(
      OpenPackageFile(file, win::GENERIC_READ_, win::FILE_SHARE_READ_, win::OPEN_EXISTING_).error(),
      win::ERROR_FILE_NOT_FOUND_);
  EXPECT_FALSE(Win().files().PathFileExists(file));
}

// A junction in place of the package folder, or of a file in it, is never followed: the
// folder is moved aside and made afresh, the file refused and deleted as the link it is, and
// what it pointed at stays untouched.
TEST_F(Win32Security, JunctionsAreRefusedNotFollowed) {
  ScratchFolder scratch;
  const std::u16string elsewhere = scratch.File(u"elsewhere");
  ASSERT_TRUE(Win().files().CreateDirectory(elsewhere));
  WriteWholeFile(elsewhere + u"\\WINPE.WIM", "someone else's file");
  const std::u16string link = scratch.File(u"WINPE");
  ASSERT_TRUE(Win().files().CreateDirectory(link));
  WinError made = MakeJunction(link, elsewhere);
  if (made != 0 && RunningUnderWine())
    GTEST_SKIP() << "this Wine makes no junctions (error " << made << ")";
  ASSERT_EQ(made, 0u);
  EXPECT_TRUE(Win().files().GetFileAttributes(link).value_or(0) &
              win::FILE_ATTRIBUTE_REPARSE_POINT_);

  EXPECT_FALSE(OpenPackageFile(link + u"\\WINPE.WIM", win::GENERIC_READ_, win::FILE_SHARE_READ_,
                               win::OPEN_EXISTING_));
  EXPECT_FALSE(DeletePackageFile(link + u"\\WINPE.WIM"));
  EXPECT_EQ(ReadWholeFile(elsewhere + u"\\WINPE.WIM"), "someone else's file");
  if (RunningUnderWine())
    GTEST_SKIP() << kWineKeepsNoSecurity << " (moving the junction aside)";
  EXPECT_EQ(SecurePackageFolder(link), PackageFolderOutcome::Replaced);
  EXPECT_FALSE(Win().files().GetFileAttributes(link).value_or(win::INVALID_FILE_ATTRIBUTES_) &
               win::FILE_ATTRIBUTE_REPARSE_POINT_);
  EXPECT_EQ(ReadWholeFile(elsewhere + u"\\WINPE.WIM"), "someone else's file");
}

}  // namespace
}  // namespace lwp::win32test
