// The package check that reads a file through several handles reopened with ReOpenFile, with
// Wine's real file system underneath (ReOpenFile itself is a contract case: tests/contract).
#include <random>

#include "package/crc32.h"
#include "package/handle_crc.h"
#include "platform/files.h"
#include "win32_test_support.h"

namespace lwp::win32test {
namespace {

std::string RandomBytes(size_t size) {
  std::mt19937 gen(7);
  std::string bytes(size, '\0');
  for (char& b : bytes) b = static_cast<char>(gen());
  return bytes;
}

Result<std::unique_ptr<Handle>> OpenForCheck(const std::u16string& path) {
  return Win().files().CreateFile(path, win::GENERIC_READ_, win::FILE_SHARE_READ_,
                                  win::OPEN_EXISTING_, win::FILE_ATTRIBUTE_NORMAL_);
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
    Result<std::unique_ptr<Handle>> file = OpenForCheck(path);
    ASSERT_TRUE(file) << file.error();
    EXPECT_EQ(HandleCrc32(**file, readers), onePass) << readers << " readers";
  }
}

}  // namespace
}  // namespace lwp::win32test
