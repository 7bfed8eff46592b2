// Hard links (one file under several names) and junctions (a folder that leads elsewhere).
#include "platform/files.h"
#include "tests/contract/contract_ground.h"

namespace lwp::contract {
namespace {

using namespace win;

constexpr uint32_t kShareAll = FILE_SHARE_READ_ | FILE_SHARE_WRITE_ | FILE_SHARE_DELETE_;

using ContractHardLinks = Contract;

// What is written through one name shows under the other, a handle of either counts both names,
// and removing a name, by either way Windows has, leaves the data with the names that remain.
TEST_F(ContractHardLinks, NamesShareTheDataAndTheCountUntilTheLastGoes) {
  const std::u16string first = Path(u"system.dat");
  const std::u16string second = Path(u"WINPE.WIM.part");
  Write(first, "one");
  if (!Sys().files().CreateHardLink(second, first) && UnderWine())
    GTEST_SKIP() << "this Wine makes no hard links (error " << Sys().LastError() << ")";
  EXPECT_EQ(LinkCount(first), 2u);
  EXPECT_EQ(LinkCount(second), 2u);
  {
    Opened<Handle> through =
        Sys().files().CreateFile(second, GENERIC_WRITE_, kShareAll, OPEN_EXISTING_, 0);
    ASSERT_TRUE(through) << through.error;
    ASSERT_EQ(through.object->Write(reinterpret_cast<const uint8_t*>("two"), 3), 3u);
  }
  EXPECT_EQ(Read(first), "two");

  // A rename keeps the name counted.
  const std::u16string moved = Path(u"moved");
  ASSERT_TRUE(Sys().files().MoveFileEx(second, moved, 0)) << Sys().LastError();
  EXPECT_EQ(LinkCount(first), 2u);
  {
    Opened<Handle> h = Sys().files().CreateFile(moved, DELETE_, kShareAll, OPEN_EXISTING_,
                                                FILE_FLAG_OPEN_REPARSE_POINT_);
    ASSERT_TRUE(h) << h.error;
    ASSERT_TRUE(h.object->DeleteOnClose());
  }
  EXPECT_FALSE(Sys().files().PathFileExists(moved));
  EXPECT_EQ(LinkCount(first), 1u);
  EXPECT_EQ(Read(first), "two");

  ASSERT_TRUE(Sys().files().CreateHardLink(second, first));
  ASSERT_TRUE(Sys().files().DeleteFile(first));
  EXPECT_EQ(LinkCount(second), 1u);
  EXPECT_EQ(Read(second), "two");
}

TEST_F(ContractHardLinks, RefusedAsWindowsRefusesThem) {
  const std::u16string file = Path(u"file.bin");
  const std::u16string taken = Path(u"taken");
  Write(file, "f");
  Write(taken, "t");
  ASSERT_TRUE(Sys().files().CreateDirectory(Path(u"folder")));
  struct Case {
    const char* what;
    std::u16string name, existing;
    WinError error;
  } cases[] = {
      {"the name is taken", taken, file, ERROR_ALREADY_EXISTS_},
      {"no such file", Path(u"new"), Path(u"absent"), ERROR_FILE_NOT_FOUND_},
      {"no such folder", Path(u"absent\\new"), file, ERROR_PATH_NOT_FOUND_},
      {"a folder", Path(u"new"), Path(u"folder"), ERROR_ACCESS_DENIED_},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(Sys().files().CreateHardLink(c.name, c.existing));
    EXPECT_EQ(Sys().LastError(), c.error);
  }
  EXPECT_EQ(Read(taken), "t");
}

using ContractJunctions = Contract;

// A junction leads names to its target unless the link itself is asked for; deleting through
// the link's own handle removes the link, never what it leads to.
TEST_F(ContractJunctions, LeadElsewhereUnlessTheLinkItselfIsAskedFor) {
  const std::u16string elsewhere = Path(u"elsewhere");
  ASSERT_TRUE(Sys().files().CreateDirectory(elsewhere));
  Write(elsewhere + u"\\WINPE.WIM", "someone else's file");
  const std::u16string link = Path(u"WINPE");
  WinError made = ground().MakeJunction(link, elsewhere);
  if (made != 0 && UnderWine())
    GTEST_SKIP() << "this Wine makes no junctions (error " << made << ")";
  ASSERT_EQ(made, 0u);

  EXPECT_NE(Sys().files().GetFileAttributes(link) & FILE_ATTRIBUTE_REPARSE_POINT_, 0u);
  EXPECT_EQ(Read(link + u"\\WINPE.WIM"), "someone else's file");
  {
    Opened<Handle> followed = Sys().files().CreateFile(link, GENERIC_READ_, kShareAll,
                                                       OPEN_EXISTING_, FILE_FLAG_BACKUP_SEMANTICS_);
    ASSERT_TRUE(followed) << followed.error;
    EXPECT_EQ(followed.object->Attributes().value_or(0) & FILE_ATTRIBUTE_REPARSE_POINT_, 0u);
  }
  Opened<Handle> itself =
      Sys().files().CreateFile(link, GENERIC_READ_ | DELETE_, kShareAll, OPEN_EXISTING_,
                               FILE_FLAG_BACKUP_SEMANTICS_ | FILE_FLAG_OPEN_REPARSE_POINT_);
  ASSERT_TRUE(itself) << itself.error;
  EXPECT_NE(itself.object->Attributes().value_or(0) & FILE_ATTRIBUTE_REPARSE_POINT_, 0u);
  ASSERT_TRUE(itself.object->DeleteOnClose());
  EXPECT_TRUE(Sys().files().PathFileExists(link));  // still there while the handle is open
  itself.object.reset();
  EXPECT_FALSE(Sys().files().PathFileExists(link));
  EXPECT_EQ(Read(elsewhere + u"\\WINPE.WIM"), "someone else's file");
}

}  // namespace
}  // namespace lwp::contract
