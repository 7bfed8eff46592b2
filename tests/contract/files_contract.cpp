// Files through CreateFile and its neighbours: dispositions, share modes, reads and writes,
// attributes, moves and deletes; hard links (one file under several names) and junctions (a
// folder that leads elsewhere).
#include "platform/files.h"
#include "tests/contract/contract_ground.h"
#include "tests/support/result_value.h"

namespace lwp::contract {
namespace {

using namespace win;

constexpr uint32_t R = GENERIC_READ_, W = GENERIC_WRITE_, RW = R | W;
constexpr uint32_t SR = FILE_SHARE_READ_, SW = FILE_SHARE_WRITE_, SD = FILE_SHARE_DELETE_;
constexpr WinError kInvalidName = 123;  // ERROR_INVALID_NAME

class ContractFiles : public Contract {
 protected:
  Result<std::unique_ptr<Handle>> Open(const std::u16string& path, uint32_t access, uint32_t share,
                                       uint32_t disposition = OPEN_EXISTING_, uint32_t flags = 0) {
    return Sys().files().CreateFile(path, access, share, disposition, flags);
  }
};

TEST_F(ContractFiles, DispositionsCreateOpenAndTruncate) {
  struct Case {
    bool exists;
    uint32_t disposition;
    WinError error;  // 0: opens
    size_t sizeAfter;
  } cases[] = {
      {false, CREATE_NEW_, 0, 0},
      {true, CREATE_NEW_, ERROR_FILE_EXISTS_, 5},
      {false, CREATE_ALWAYS_, 0, 0},
      {true, CREATE_ALWAYS_, 0, 0},
      {false, OPEN_EXISTING_, ERROR_FILE_NOT_FOUND_, 0},
      {true, OPEN_EXISTING_, 0, 5},
      {false, OPEN_ALWAYS_, 0, 0},
      {true, OPEN_ALWAYS_, 0, 5},
      {false, TRUNCATE_EXISTING_, ERROR_FILE_NOT_FOUND_, 0},
      {true, TRUNCATE_EXISTING_, 0, 0},
  };
  const std::u16string file = Path(u"f.bin");
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "exists " << c.exists << " disposition " << c.disposition);
    static_cast<void>(Sys().files().DeleteFile(file));
    if (c.exists)
      Write(file, "12345");
    Result<std::unique_ptr<Handle>> h = Open(file, RW, 0, c.disposition);
    EXPECT_EQ(h.error(), c.error);
    EXPECT_EQ(bool(h), c.error == 0);
    if (h)
      h->reset();
    const std::string after = Read(file);
    EXPECT_EQ(after == "<missing>" ? 0 : after.size(), c.sizeAfter);
  }
}

// An open that names an owner makes its file that account's, and otherwise opens as CreateFile
// does: an existing file is opened with its bytes, never made again.
TEST_F(ContractFiles, AnOpenNamingTheOwnerMakesTheFileThatAccounts) {
  const std::u16string file = Path(u"owned.bin");
  {
    Result<std::unique_ptr<Handle>> made = Sys().files().CreateFileOwned(
        file, RW | READ_CONTROL_, 0, CREATE_NEW_, 0, kSidAdministrators);
    ASSERT_TRUE(made) << made.error();
    ASSERT_EQ(ValueOf((*made)->Write(reinterpret_cast<const uint8_t*>("12345"), 5)), 5u);
    // Wine keeps no owner of a file: only Windows and the simulation can show it.
    if (!UnderWine()) {
      Result<FileSecurity> security = (*made)->GetSecurity();
      ASSERT_TRUE(security);
      EXPECT_EQ(security->owner, kSidAdministrators);
    }
  }
  EXPECT_EQ(Sys().files().CreateFileOwned(file, RW, 0, CREATE_NEW_, 0, kSidAdministrators).error(),
            ERROR_FILE_EXISTS_);
  Result<std::unique_ptr<Handle>> again =
      Sys().files().CreateFileOwned(file, R, SR, OPEN_ALWAYS_, 0, kSidAdministrators);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(ValueOf((*again)->Size()), uint64_t(5));
}

TEST_F(ContractFiles, FailedOpensAnswerTheirError) {
  Write(Path(u"present"), "x");
  struct Case {
    const char* what;
    std::u16string name;
    uint32_t disposition;
    WinError error;
  } cases[] = {
      {"missing file", u"absent", OPEN_EXISTING_, ERROR_FILE_NOT_FOUND_},
      {"missing folder", u"absent\\file", OPEN_EXISTING_, ERROR_PATH_NOT_FOUND_},
      {"missing folder, creating", u"absent\\file", CREATE_ALWAYS_, ERROR_PATH_NOT_FOUND_},
      {"create-new over a file", u"present", CREATE_NEW_, ERROR_FILE_EXISTS_},
      {"a character no name may hold", u"bad|name", OPEN_EXISTING_, kInvalidName},
      {"a NUL inside the name", std::u16string(u"present\0.evil", 13), OPEN_EXISTING_,
       kInvalidName},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Result<std::unique_ptr<Handle>> opened = Open(Path(c.name), RW, 0, c.disposition);
    EXPECT_FALSE(opened);
    EXPECT_EQ(opened.error(), c.error);
  }
  EXPECT_EQ(Sys().files().CreateDirectory(Path(u"absent\\sub")).error(), ERROR_PATH_NOT_FOUND_);
}

// A second handle, opened by name or reopened from the first, is held to the share modes of the
// handles already open; opens without data access never conflict.
TEST_F(ContractFiles, ShareModesDecideWhetherASecondHandleOpens) {
  struct Case {
    uint32_t access1, share1, access2, share2;
    bool second;
  } cases[] = {
      {R, SR, R, SR, true},
      {R, SR, W, SR | SW, false},  // the first does not share writing
      {R, SR | SW, W, SR | SW, true},
      {RW, SR, R, SR, false},  // the second must share writing
      {W, SR, R, SR | SW, true},
      {RW, 0, R, SR | SW | SD, false},
      {R, 0, R, SR | SW, false},
      {0, 0, RW, 0, true},  // no data access on either side
      {R, SR, 0, 0, true},
      {W, SW, W, SW, true},
      {RW, SR | SW, RW, SR | SW, true},
  };
  const std::u16string file = Path(u"shared.log");
  Write(file, "x");
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.access1 << "/" << c.share1 << " then "
                                    << c.access2 << "/" << c.share2);
    Result<std::unique_ptr<Handle>> first = Open(file, c.access1, c.share1);
    ASSERT_TRUE(first) << first.error();
    {
      Result<std::unique_ptr<Handle>> reopened = (*first)->Reopen(c.access2, c.share2);
      EXPECT_EQ(bool(reopened), c.second) << "reopened, error " << reopened.error();
    }
    Result<std::unique_ptr<Handle>> second = Open(file, c.access2, c.share2);
    EXPECT_EQ(bool(second), c.second);
    if (!c.second) {
      EXPECT_EQ(second.error(), ERROR_SHARING_VIOLATION_);
    }
  }
  // Deleting or renaming needs every holder to share deletion; closing ends the conflict.
  {
    Result<std::unique_ptr<Handle>> held = Open(file, R, SR);
    EXPECT_EQ(Sys().files().DeleteFile(file).error(), ERROR_SHARING_VIOLATION_);
    EXPECT_FALSE(Sys().files().MoveFileEx(file, Path(u"moved.log"), 0));
  }
  {
    Result<std::unique_ptr<Handle>> held = Open(file, R, SR | SD);
    EXPECT_EQ(Sys().files().MoveFileEx(file, Path(u"moved.log"), 0).error(), ERROR_SUCCESS_);
  }
  EXPECT_TRUE(Sys().files().DeleteFile(Path(u"moved.log")));
  EXPECT_TRUE(Open(Path(u"again.log"), RW, 0, CREATE_NEW_));
}

TEST_F(ContractFiles, ReadsWritesSeeksAndSizes) {
  const std::u16string file = Path(u"data.bin");
  std::vector<uint8_t> pattern(100000);
  for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = uint8_t(i * 7);
  Result<std::unique_ptr<Handle>> h = Open(file, RW, 0, CREATE_ALWAYS_);
  ASSERT_TRUE(h);
  ASSERT_EQ(ValueOf((*h)->Write(pattern.data(), uint32_t(pattern.size()))), pattern.size());
  EXPECT_EQ(ValueOf((*h)->Size()), pattern.size());

  ASSERT_TRUE((*h)->SeekFromStart(99990));
  uint8_t tail[64] = {};
  EXPECT_EQ(ValueOf((*h)->ReadInto(tail, sizeof tail)), 10u);
  EXPECT_EQ(tail[5], pattern[99995]);
  // At the end a read answers no bytes rather than failing.
  Result<std::vector<uint8_t>> atEnd = (*h)->Read(16);
  ASSERT_TRUE(atEnd);
  EXPECT_TRUE(atEnd->empty());
  EXPECT_FALSE((*h)->SeekFromStart(-1));

  // Appending after SeekToEnd, as a resumed download does.
  ASSERT_TRUE((*h)->SeekToEnd());
  const uint8_t more[] = {0xAA, 0xBB};
  EXPECT_EQ(ValueOf((*h)->Write(more, 2)), 2u);
  EXPECT_EQ(ValueOf((*h)->Size()), 100002u);
  ASSERT_TRUE((*h)->SeekFromStart(440));
  EXPECT_EQ(ValueOf((*h)->Read(4)),
            std::vector<uint8_t>(pattern.begin() + 440, pattern.begin() + 444));
  h->reset();

  Result<std::unique_ptr<Handle>> reader = Open(file, R, SR);
  ASSERT_TRUE(reader);
  EXPECT_EQ((*reader)->Write(more, 1).error(), ERROR_ACCESS_DENIED_);
}

// A reopened handle reads the same file from a position of its own.
TEST_F(ContractFiles, AReopenedHandleHasItsOwnPosition) {
  const std::u16string file = Path(u"WINPE.WIM");
  Write(file, "first file");
  Result<std::unique_ptr<Handle>> h = Open(file, R, SR);
  ASSERT_TRUE(h);
  ASSERT_TRUE((*h)->SeekFromStart(6));
  Result<std::unique_ptr<Handle>> again = (*h)->Reopen(R, SR);
  ASSERT_TRUE(again) << again.error();
  Result<std::vector<uint8_t>> fromStart = (*again)->Read(5);
  ASSERT_TRUE(fromStart);
  EXPECT_EQ(std::string(fromStart->begin(), fromStart->end()), "first");
  Result<std::vector<uint8_t>> fromSix = (*h)->Read(4);
  ASSERT_TRUE(fromSix);
  EXPECT_EQ(std::string(fromSix->begin(), fromSix->end()), "file");
}

// After the open file's name has gone to another file, a reopened handle reads the file the
// first handle holds (Windows), or is refused (Wine, which opens the name again): never the
// other file.
TEST_F(ContractFiles, AReopenedHandleNeverReadsAnotherFileUnderTheSameName) {
  const std::u16string path = Path(u"WINPE.WIM");
  Write(path, "first file");
  // Shared for deletion too, so that the open file can be renamed.
  Result<std::unique_ptr<Handle>> h = Open(path, R, SR | SD);
  ASSERT_TRUE(h) << h.error();
  Write(Path(u"other.bin"), "other file");
  ASSERT_EQ(Sys().files().MoveFileEx(path, Path(u"moved.wim"), 0).error(), ERROR_SUCCESS_);
  ASSERT_EQ(Sys().files().MoveFileEx(Path(u"other.bin"), path, 0).error(), ERROR_SUCCESS_);

  Result<std::unique_ptr<Handle>> again = (*h)->Reopen(R, SR);
  if (!again && UnderWine()) {
    EXPECT_EQ(again.error(), ERROR_FILE_INVALID_);
    GTEST_SKIP() << "under Wine the reopen found the other file under the name and was "
                    "refused; on Windows it reads the file the handle holds";
  }
  ASSERT_TRUE(again) << again.error();
  Result<std::vector<uint8_t>> bytes = (*again)->Read(5);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "first");
}

TEST_F(ContractFiles, ReadOnlyAndHiddenFilesRefuseWhatWindowsRefuses) {
  const std::u16string target = Path(u"Bootx64.EFI");
  const std::u16string source = Path(u"bootmgfw.efi");
  Write(source, "new boot manager");
  Write(target, "old");
  EXPECT_EQ(Sys().files().CopyFile(source, target, true).error(), ERROR_FILE_EXISTS_);

  ASSERT_TRUE(
      Sys().files().SetFileAttributes(target, FILE_ATTRIBUTE_READONLY_ | FILE_ATTRIBUTE_HIDDEN_));
  EXPECT_EQ(ValueOf(Sys().files().GetFileAttributes(target)).value_or(0) &
                (FILE_ATTRIBUTE_READONLY_ | FILE_ATTRIBUTE_HIDDEN_),
            FILE_ATTRIBUTE_READONLY_ | FILE_ATTRIBUTE_HIDDEN_);
  EXPECT_TRUE(Open(target, R, SR));
  // Under Wine these refusals come from the Unix mode, which does not stop root.
  constexpr char kWineAsRoot[] =
      " (Wine running as root is not stopped by the Unix mode it keeps the attribute in); "
      "Windows refuses";
  {
    Result<std::unique_ptr<Handle>> writer = Open(target, W, 0);
    if (writer && UnderWine())
      GTEST_SKIP() << "Wine opens a read-only file for writing" << kWineAsRoot;
    EXPECT_EQ(writer.error(), ERROR_ACCESS_DENIED_);
  }
  EXPECT_EQ(Sys().files().DeleteFile(target).error(), ERROR_ACCESS_DENIED_);
  struct Case {
    const char* what;
    uint32_t attributes;
  } refusing[] = {{"read-only and hidden", FILE_ATTRIBUTE_READONLY_ | FILE_ATTRIBUTE_HIDDEN_},
                  {"hidden alone", FILE_ATTRIBUTE_HIDDEN_}};
  for (const Case& c : refusing) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(Sys().files().SetFileAttributes(target, c.attributes));
    EXPECT_EQ(Sys().files().CopyFile(source, target, false).error(), ERROR_ACCESS_DENIED_);
    EXPECT_EQ(Read(target), "old");
  }
  // With plain attributes the copy replaces it.
  ASSERT_TRUE(Sys().files().SetFileAttributes(target, FILE_ATTRIBUTE_NORMAL_));
  ASSERT_EQ(Sys().files().CopyFile(source, target, false).error(), ERROR_SUCCESS_);
  EXPECT_EQ(Read(target), "new boot manager");
}

TEST_F(ContractFiles, FoldersMovesDeletesAndExistence) {
  const std::u16string sub = Path(u"WINPE");
  ASSERT_TRUE(Sys().files().CreateDirectory(sub));
  EXPECT_EQ(Sys().files().CreateDirectory(sub).error(), ERROR_ALREADY_EXISTS_);
  EXPECT_TRUE(Sys().files().GetFileAttributes(sub).value_or(0) & FILE_ATTRIBUTE_DIRECTORY_);
  EXPECT_EQ(Sys().files().GetFileAttributes(Path(u"absent")).error(), ERROR_FILE_NOT_FOUND_);

  const std::u16string partial = sub + u"\\localwinpe.xml.part";
  const std::u16string manifest = sub + u"\\localwinpe.xml";
  Write(partial, "fresh");
  Write(manifest, "stale");
  EXPECT_EQ(Sys().files().MoveFileEx(partial, manifest, 0).error(), ERROR_ALREADY_EXISTS_);
  ASSERT_TRUE(Sys().files().MoveFileEx(partial, manifest,
                                       MOVEFILE_REPLACE_EXISTING_ | MOVEFILE_WRITE_THROUGH_));
  EXPECT_EQ(Read(manifest), "fresh");
  EXPECT_FALSE(Sys().files().PathFileExists(partial));
  EXPECT_TRUE(Sys().files().PathFileExists(manifest));

  EXPECT_TRUE(Sys().files().DeleteFile(manifest));
  EXPECT_EQ(Sys().files().DeleteFile(manifest).error(), ERROR_FILE_NOT_FOUND_);
}

// The file goes when the last handle closes, and from the moment it is marked no one may open
// it again.
TEST_F(ContractFiles, DeleteOnCloseWaitsForTheLastHandleAndRefusesNewOpens) {
  const std::u16string file = Path(u"f.bin");
  Write(file, "data");
  Result<std::unique_ptr<Handle>> reader = Open(file, R, SR | SW | SD);
  Result<std::unique_ptr<Handle>> deleter = Open(file, DELETE_, SR | SW | SD);
  ASSERT_TRUE(reader && deleter);
  EXPECT_FALSE((*reader)->DeleteOnClose());  // opened without DELETE
  ASSERT_TRUE((*deleter)->DeleteOnClose());
  deleter->reset();
  Result<std::unique_ptr<Handle>> late = Open(file, R, SR | SW | SD);
  const bool wineOpensIt = late && UnderWine();
  if (!wineOpensIt) {
    EXPECT_FALSE(late);
    EXPECT_EQ(late.error(), ERROR_ACCESS_DENIED_);
  }
  if (late)
    late->reset();
  reader->reset();
  EXPECT_FALSE(Sys().files().PathFileExists(file));
  if (wineOpensIt)
    GTEST_SKIP() << "Wine opens a file whose deletion is pending; Windows refuses";
}

// --- hard links and junctions ----------------------------------------------------------------

constexpr uint32_t kShareAll = FILE_SHARE_READ_ | FILE_SHARE_WRITE_ | FILE_SHARE_DELETE_;

using ContractHardLinks = Contract;

// What is written through one name shows under the other, a handle of either counts both names,
// and removing a name, by either way Windows has, leaves the data with the names that remain.
TEST_F(ContractHardLinks, NamesShareTheDataAndTheCountUntilTheLastGoes) {
  const std::u16string first = Path(u"system.dat");
  const std::u16string second = Path(u"WINPE.WIM.part");
  Write(first, "one");
  Result<> linked = Sys().files().CreateHardLink(second, first);
  if (!linked && UnderWine())
    GTEST_SKIP() << "this Wine makes no hard links (error " << linked.error() << ")";
  EXPECT_EQ(LinkCount(first), 2u);
  EXPECT_EQ(LinkCount(second), 2u);
  {
    Result<std::unique_ptr<Handle>> through =
        Sys().files().CreateFile(second, GENERIC_WRITE_, kShareAll, OPEN_EXISTING_, 0);
    ASSERT_TRUE(through) << through.error();
    ASSERT_EQ(ValueOf((*through)->Write(reinterpret_cast<const uint8_t*>("two"), 3)), 3u);
  }
  EXPECT_EQ(Read(first), "two");

  // A rename keeps the name counted.
  const std::u16string moved = Path(u"moved");
  ASSERT_EQ(Sys().files().MoveFileEx(second, moved, 0).error(), ERROR_SUCCESS_);
  EXPECT_EQ(LinkCount(first), 2u);
  {
    Result<std::unique_ptr<Handle>> h = Sys().files().CreateFile(
        moved, DELETE_, kShareAll, OPEN_EXISTING_, FILE_FLAG_OPEN_REPARSE_POINT_);
    ASSERT_TRUE(h) << h.error();
    ASSERT_TRUE((*h)->DeleteOnClose());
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
    EXPECT_EQ(Sys().files().CreateHardLink(c.name, c.existing).error(), c.error);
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

  EXPECT_NE(
      ValueOf(Sys().files().GetFileAttributes(link)).value_or(0) & FILE_ATTRIBUTE_REPARSE_POINT_,
      0u);
  EXPECT_EQ(Read(link + u"\\WINPE.WIM"), "someone else's file");
  {
    Result<std::unique_ptr<Handle>> followed = Sys().files().CreateFile(
        link, GENERIC_READ_, kShareAll, OPEN_EXISTING_, FILE_FLAG_BACKUP_SEMANTICS_);
    ASSERT_TRUE(followed) << followed.error();
    EXPECT_EQ(ValueOf((*followed)->Attributes()).value_or(0) & FILE_ATTRIBUTE_REPARSE_POINT_, 0u);
  }
  Result<std::unique_ptr<Handle>> itself =
      Sys().files().CreateFile(link, GENERIC_READ_ | DELETE_, kShareAll, OPEN_EXISTING_,
                               FILE_FLAG_BACKUP_SEMANTICS_ | FILE_FLAG_OPEN_REPARSE_POINT_);
  ASSERT_TRUE(itself) << itself.error();
  EXPECT_NE(ValueOf((*itself)->Attributes()).value_or(0) & FILE_ATTRIBUTE_REPARSE_POINT_, 0u);
  ASSERT_TRUE((*itself)->DeleteOnClose());
  EXPECT_TRUE(Sys().files().PathFileExists(link));  // still there while the handle is open
  itself->reset();
  EXPECT_FALSE(Sys().files().PathFileExists(link));
  EXPECT_EQ(Read(elsewhere + u"\\WINPE.WIM"), "someone else's file");
}

}  // namespace
}  // namespace lwp::contract
