// Files through CreateFile and friends, with Wine's real file system underneath.
#include "win32_test_support.h"

namespace lwp::win32test {
namespace {

constexpr uint32_t kRead = win::GENERIC_READ_;
constexpr uint32_t kWrite = win::GENERIC_WRITE_;
constexpr uint32_t kShareRead = win::FILE_SHARE_READ_;
constexpr uint32_t kShareReadWrite = win::FILE_SHARE_READ_ | win::FILE_SHARE_WRITE_;

// The default disposition opens only what exists, so a wrong path gives an error and not a new
// empty file. The result carries either the handle object or the error, and the object closes the
// handle when it goes.
Opened<Handle> Open(const std::u16string& path, uint32_t access, uint32_t share,
                    uint32_t disposition = win::OPEN_EXISTING_) {
  return Win().CreateFile(path, access, share, disposition, win::FILE_ATTRIBUTE_NORMAL_);
}

struct ShareCase {
  const char* what;
  uint32_t firstAccess, firstShare, secondAccess, secondShare;
  WinError expected;
};

TEST(Win32Files, ShareModesDecideWhetherASecondHandleOpens) {
  ScratchFolder folder;
  const std::u16string file = folder.File(u"shared.bin");
  WriteWholeFile(file, "0123456789");

  // Sharing is checked both ways: the second access must be allowed by the first handle's share
  // mode, and the first access by the second's. In the third case the writer allows readers, but
  // the new reader does not allow a writer, so it fails; adding write sharing in the fourth case
  // lets it in.
  const ShareCase cases[] = {
      {"two readers sharing reads", kRead, kShareRead, kRead, kShareRead, 0},
      {"writer while reads only are shared", kRead, kShareRead, kWrite, kShareRead,
       win::ERROR_SHARING_VIOLATION_},
      {"reader that does not share a present writer", kWrite, kShareRead, kRead, kShareRead,
       win::ERROR_SHARING_VIOLATION_},
      {"reader that shares a present writer", kWrite, kShareRead, kRead, kShareReadWrite, 0},
      {"anyone after an exclusive open", kRead, 0, kRead, kShareReadWrite,
       win::ERROR_SHARING_VIOLATION_},
  };
  for (const ShareCase& c : cases) {
    SCOPED_TRACE(c.what);
    // This handle must stay alive while the second open is tried. Both close at the end of each
    // pass, so no case affects the next.
    Opened<Handle> first = Open(file, c.firstAccess, c.firstShare);
    ASSERT_TRUE(first) << first.error;
    Opened<Handle> second = Open(file, c.secondAccess, c.secondShare);
    EXPECT_EQ(second.error, c.expected);
    EXPECT_EQ(bool(second), c.expected == 0);
    // The last error is compared only after a failure, as a successful call need not reset it.
    if (c.expected) {
      EXPECT_EQ(Win().LastError(), c.expected);
    }
  }
  // Every handle above was closed with its owner: an exclusive open succeeds again.
  EXPECT_TRUE(Open(file, kRead | kWrite, 0));
}

TEST(Win32Files, ReadsWritesSeeksAndSizes) {
  ScratchFolder folder;
  const std::u16string file = folder.File(u"data.bin");
  std::vector<uint8_t> pattern(1000);
  // The product wraps at 256, so the pattern repeats every 256 bytes. Offset 440 holds 3080 mod
  // 256 = 8, followed by 15, 22 and 29, while the file starts 0, 7, 14, 21: a read that ignored
  // the seek would be noticed.
  for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = uint8_t(i * 7);

  // The scratch file does not exist yet, so this open has to create it.
  Opened<Handle> handle = Open(file, kRead | kWrite, 0, win::CREATE_ALWAYS_);
  ASSERT_TRUE(handle);
  ASSERT_EQ(handle.object->Write(pattern.data(), uint32_t(pattern.size())), 1000u);
  EXPECT_EQ(handle.object->Size(), 1000u);

  ASSERT_TRUE(handle.object->SeekFromStart(440));
  auto middle = handle.object->Read(4);
  ASSERT_TRUE(middle);
  EXPECT_EQ(*middle, std::vector<uint8_t>(pattern.begin() + 440, pattern.begin() + 444));

  uint8_t buffer[2000] = {};
  ASSERT_TRUE(handle.object->SeekFromStart(0));
  // Asking for 2000 bytes of a 1000-byte file succeeds and answers the count really read.
  EXPECT_EQ(handle.object->ReadInto(buffer, sizeof buffer), 1000u);
  EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 1000), pattern);

  // At the end a read answers no bytes rather than failing.
  ASSERT_TRUE(handle.object->SeekToEnd());
  auto atEnd = handle.object->Read(16);
  ASSERT_TRUE(atEnd);
  EXPECT_TRUE(atEnd->empty());

  // Appending after SeekToEnd, as a resumed download does.
  const uint8_t tail[] = {0xAA, 0xBB};
  // The empty read left the position at 1000, so these two bytes extend the file to 1002.
  EXPECT_EQ(handle.object->Write(tail, 2), 2u);
  EXPECT_EQ(handle.object->Size(), 1002u);
}

struct OpenFailure {
  const char* what;
  std::u16string name;
  uint32_t disposition;
  WinError expected;
};

TEST(Win32Files, FailedOpensAnswerTheirError) {
  ScratchFolder folder;
  WriteWholeFile(folder.File(u"present"), "x");
  // A missing file and a missing folder on the way to it give different errors. The name with the
  // NUL needs its explicit length of 13, or the string would end at the NUL. Since a file called
  // present exists, a path cut there would open it instead of failing.
  const OpenFailure cases[] = {
      {"missing file", u"absent", win::OPEN_EXISTING_, win::ERROR_FILE_NOT_FOUND_},
      {"missing folder", u"absent\\file", win::OPEN_EXISTING_, win::ERROR_PATH_NOT_FOUND_},
      {"create-new over a file", u"present", win::CREATE_NEW_, win::ERROR_FILE_EXISTS_},
      {"name with a NUL inside", std::u16string(u"present\0.evil", 13), win::OPEN_EXISTING_,
       WinError(ERROR_INVALID_NAME)},
  };
  for (const OpenFailure& c : cases) {
    SCOPED_TRACE(c.what);
    Opened<Handle> opened = Open(folder.File(c.name), kRead | kWrite, 0, c.disposition);
    EXPECT_FALSE(opened);
    EXPECT_EQ(opened.error, c.expected);
    EXPECT_EQ(Win().LastError(), c.expected);
  }
}

TEST(Win32Files, ReadOnlyHiddenTargetIsReplacedOnceItsAttributesAreCleared) {
  ScratchFolder folder;
  const std::u16string source = folder.File(u"bootmgfw.efi");
  const std::u16string target = folder.File(u"Bootx64.EFI");
  WriteWholeFile(source, "new boot manager");
  WriteWholeFile(target, "old");
  ASSERT_TRUE(
      Win().SetFileAttributes(target, win::FILE_ATTRIBUTE_READONLY_ | win::FILE_ATTRIBUTE_HIDDEN_));
  // Only these two bits are compared, because the file system may set others, such as the archive
  // bit.
  EXPECT_EQ(Win().GetFileAttributes(target) &
                (win::FILE_ATTRIBUTE_READONLY_ | win::FILE_ATTRIBUTE_HIDDEN_),
            win::FILE_ATTRIBUTE_READONLY_ | win::FILE_ATTRIBUTE_HIDDEN_);

  // Windows refuses to copy over a read-only file (Wine running as root does not), hence the
  // attributes are cleared first.
  ASSERT_TRUE(Win().SetFileAttributes(target, win::FILE_ATTRIBUTE_NORMAL_));
  // With true, the copy fails if the target exists; the call with false below overwrites it.
  EXPECT_FALSE(Win().CopyFile(source, target, true));
  EXPECT_EQ(Win().LastError(), win::ERROR_FILE_EXISTS_);
  ASSERT_TRUE(Win().CopyFile(source, target, false));
  EXPECT_EQ(ReadWholeFile(target), "new boot manager");
}

TEST(Win32Files, FoldersMovesDeletesAndExistence) {
  ScratchFolder folder;
  const std::u16string sub = folder.File(u"WINPE");
  ASSERT_TRUE(Win().CreateDirectory(sub));
  // Creating a folder that is already there counts as a failure, so a caller that accepts an
  // existing folder must look at the error.
  EXPECT_FALSE(Win().CreateDirectory(sub));
  EXPECT_EQ(Win().LastError(), win::ERROR_ALREADY_EXISTS_);
  EXPECT_TRUE(Win().GetFileAttributes(sub) & win::FILE_ATTRIBUTE_DIRECTORY_);
  // This value has every bit set, the directory bit included, so it must be ruled out before
  // single attributes are tested.
  EXPECT_EQ(Win().GetFileAttributes(folder.File(u"absent")), win::INVALID_FILE_ATTRIBUTES_);

  const std::u16string partial = sub + u"\\localwinpe.xml.part";
  const std::u16string manifest = sub + u"\\localwinpe.xml";
  WriteWholeFile(partial, "fresh");
  WriteWholeFile(manifest, "stale");
  // The target already exists, so without the replace flag this move would fail.
  ASSERT_TRUE(Win().MoveFileEx(partial, manifest, win::MOVEFILE_REPLACE_EXISTING_));
  EXPECT_EQ(ReadWholeFile(manifest), "fresh");
  EXPECT_FALSE(Win().PathFileExists(partial));
  EXPECT_TRUE(Win().PathFileExists(manifest));

  EXPECT_TRUE(Win().DeleteFile(manifest));
  EXPECT_FALSE(Win().DeleteFile(manifest));
  EXPECT_EQ(Win().LastError(), win::ERROR_FILE_NOT_FOUND_);
}

// One file under two names: what is written through one shows under the other, a handle of
// either counts both names, and removing one leaves the data with the other.
TEST(Win32Files, AHardLinkIsOneFileUnderTwoNames) {
  ScratchFolder folder;
  const std::u16string first = folder.File(u"system.dat");
  const std::u16string second = folder.File(u"WINPE.WIM.part");
  WriteWholeFile(first, "one");
  // The new name comes first and the existing file second. Only under Wine does a failure skip the
  // test; on Windows it goes on and fails at the next assertion.
  if (!Win().CreateHardLink(second, first) && RunningUnderWine())
    GTEST_SKIP() << "this Wine makes no hard links (error " << Win().LastError() << ")";
  ASSERT_TRUE(Win().PathFileExists(second));
  // An existing name is not replaced, even when it already belongs to the same file.
  EXPECT_FALSE(Win().CreateHardLink(second, first));
  EXPECT_EQ(Win().LastError(), win::ERROR_ALREADY_EXISTS_);
  {
    // The block closes this handle before the file is read and one name deleted. Opening does not
    // truncate, but the new text is as long as the old, three bytes, so it replaces all of it.
    Opened<Handle> through = Open(second, kRead | kWrite, kShareReadWrite);
    ASSERT_TRUE(through) << through.error;
    EXPECT_EQ(through.object->LinkCount(), 2u);
    ASSERT_EQ(through.object->Write(reinterpret_cast<const uint8_t*>("two"), 3), 3u);
  }
  EXPECT_EQ(ReadWholeFile(first), "two");
  ASSERT_TRUE(Win().DeleteFile(second));
  // Sharing reads lets the file be read again below while this handle is still open.
  Opened<Handle> left = Open(first, kRead, kShareRead);
  ASSERT_TRUE(left) << left.error;
  EXPECT_EQ(left.object->LinkCount(), 1u);
  EXPECT_EQ(ReadWholeFile(first), "two");
}

}  // namespace
}  // namespace lwp::win32test
