// A second handle to an open file through ReOpenFile, and the package check that reads a file
// through several such handles at once, with Wine's real file system underneath.
#include <random>

#include "package/crc32.h"
#include "package/handle_crc.h"
#include "win32_test_support.h"

namespace lwp::win32test {
namespace {

std::string RandomBytes(size_t size) {
  std::mt19937 gen(7);
  std::string bytes(size, '\0');
  for (char& b : bytes) b = static_cast<char>(gen());
  return bytes;
}

Opened<Handle> OpenForCheck(const std::u16string& path) {
  return Win().CreateFile(path, win::GENERIC_READ_, win::FILE_SHARE_READ_, win::OPEN_EXISTING_,
                          win::FILE_ATTRIBUTE_NORMAL_);
}

// The reopened handle reads the same file from a position of its own, and is held to the share
// modes of the handles already open.
TEST(Win32Reopen, SecondHandleWithItsOwnPosition) {
  ScratchFolder folder;
  const std::u16string path = folder.File(u"WINPE.WIM");
  WriteWholeFile(path, "first file");
  Opened<Handle> file = OpenForCheck(path);
  ASSERT_TRUE(file) << file.error;
  ASSERT_TRUE(file.object->SeekFromStart(6));

  Opened<Handle> again = file.object->Reopen(win::GENERIC_READ_, win::FILE_SHARE_READ_);
  ASSERT_TRUE(again) << again.error;
  auto fromStart = again.object->Read(5);
  ASSERT_TRUE(fromStart);
  EXPECT_EQ(std::string(fromStart->begin(), fromStart->end()), "first");
  auto fromSix = file.object->Read(4);
  ASSERT_TRUE(fromSix);
  EXPECT_EQ(std::string(fromSix->begin(), fromSix->end()), "file");

  // Writing is refused while the open handles share reads only.
  Opened<Handle> writer =
      file.object->Reopen(win::GENERIC_READ_ | win::GENERIC_WRITE_, win::FILE_SHARE_READ_);
  EXPECT_FALSE(writer);
  EXPECT_EQ(writer.error, win::ERROR_SHARING_VIOLATION_);
}

// After the open file's name has gone to another file, the reopened handle reads the file the
// first handle holds (Windows), or is refused (Wine, which opens the name again): never the
// other file.
TEST(Win32Reopen, NeverAnotherFileUnderTheSameName) {
  ScratchFolder folder;
  const std::u16string path = folder.File(u"WINPE.WIM");
  WriteWholeFile(path, "first file");
  // Shared for deletion too, so that the open file can be renamed.
  Opened<Handle> file =
      Win().CreateFile(path, win::GENERIC_READ_, win::FILE_SHARE_READ_ | win::FILE_SHARE_DELETE_,
                       win::OPEN_EXISTING_, win::FILE_ATTRIBUTE_NORMAL_);
  ASSERT_TRUE(file) << file.error;
  WriteWholeFile(folder.File(u"other.bin"), "other file");
  ASSERT_TRUE(Win().MoveFileEx(path, folder.File(u"moved.wim"), 0)) << Win().LastError();
  ASSERT_TRUE(Win().MoveFileEx(folder.File(u"other.bin"), path, 0)) << Win().LastError();

  Opened<Handle> again = file.object->Reopen(win::GENERIC_READ_, win::FILE_SHARE_READ_);
  if (!again && RunningUnderWine()) {
    EXPECT_EQ(again.error, win::ERROR_FILE_INVALID_);
    GTEST_LOG_(INFO) << "under Wine the reopen found the other file under the name and was "
                        "refused; on Windows it reads the file the handle holds";
    return;
  }
  ASSERT_TRUE(again) << again.error;
  auto bytes = again.object->Read(5);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "first");
}

// Several readers, each through its own reopened handle, give the CRC of one pass; the file's
// tail falls on the second reader.
TEST(Win32Reopen, CheckWithSeveralReadersEqualsOnePass) {
  ScratchFolder folder;
  const std::u16string path = folder.File(u"WINPE.WIM");
  const std::string bytes = RandomBytes(3 * size_t{kCrcBlockBytes} + 4099);
  WriteWholeFile(path, bytes);
  const uint32_t onePass =
      Crc32Bytewise(0, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  for (unsigned readers : {1u, 2u, 3u}) {
    Opened<Handle> file = OpenForCheck(path);
    ASSERT_TRUE(file) << file.error;
    EXPECT_EQ(HandleCrc32(*file.object, readers), onePass) << readers << " readers";
  }
}

}  // namespace
}  // namespace lwp::win32test
