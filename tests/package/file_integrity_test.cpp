#include "package/file_integrity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <thread>

#include "package/crc32.h"
#include "platform/files.h"
#include "platform/sim/sim_machine.h"
#include "system/package_folder.h"
#include "tests/support/forwarding_handle.h"
#include "text/wide.h"

namespace lwp {
namespace {

std::string RandomText(size_t size, uint32_t seed) {
  std::mt19937 gen(seed);
  std::string bytes(size, '\0');
  for (auto& b : bytes) b = static_cast<char>(gen());
  return bytes;
}

uint32_t OnePass(const std::string& bytes) {
  return Crc32Bytewise(0, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// A machine whose C: drive holds the package folder.
class FileIntegrity : public ::testing::Test {
 protected:
  FileIntegrity() : scoped_(machine_) {
    SimVolume c;
    c.letter = u'C';
    c.freeBytes = uint64_t{64} << 30;
    machine_.AddVolume(c);
    machine_.MakeFolders(u"C:\\WINPE");
    machine_.PutSecurity(u"C:\\WINPE", PackageFolderSecurity());
  }

  bool Exists(const std::u16string& path) { return machine_.FileBytes(path).has_value(); }

  // Opens the file as another program would, holding it for the test's duration.
  std::unique_ptr<Handle> HoldOpen(const std::u16string& path, uint32_t access, uint32_t share) {
    Result<std::unique_ptr<Handle>> held = machine_.files().CreateFile(
        path, access, share, win::OPEN_EXISTING_, win::FILE_ATTRIBUTE_NORMAL_);
    EXPECT_TRUE(held) << "could not hold the file open";
    return std::move(*held);
  }

  SimMachine machine_;
  ScopedPlatform scoped_;
};

TEST_F(FileIntegrity, FileCrc32OfSmallFilesAndNonFiles) {
  machine_.PutFile(u"C:\\WINPE\\empty.bin", "");
  machine_.PutFile(u"C:\\WINPE\\digits.txt", "123456789");
  struct Case {
    std::u16string path;
    std::optional<uint32_t> crc;
  } cases[] = {
      {u"C:\\WINPE\\empty.bin", 0},
      {u"C:\\WINPE\\digits.txt", 0xCBF43926u},
      {u"c:\\winpe\\DIGITS.TXT", 0xCBF43926u},  // Windows paths ignore case
      {u"C:\\WINPE\\missing.wim", std::nullopt},
      {u"C:\\WINPE", std::nullopt},  // a folder exists but does not open as a file
      {u"Q:\\WINPE\\digits.txt", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(FileCrc32(c.path), c.crc) << ToUtf8(c.path);
}

// One reader or several give the CRC of one pass over the bytes, for an empty file, one block,
// one byte more, and several blocks with a tail (so the end falls on each reader in turn). No
// block is read twice: at most one read past the end per reader. Only files of more than one
// block get more readers, each through a handle of its own.
TEST_F(FileIntegrity, HandleCrc32WithOneReaderOrSeveral) {
  for (size_t size : {size_t{0}, size_t{1000}, size_t{kCrcBlockBytes}, size_t{kCrcBlockBytes} + 1,
                      5 * size_t{kCrcBlockBytes} + 4099}) {
    const std::string bytes = RandomText(size, static_cast<uint32_t>(size));
    machine_.PutFile(u"C:\\WINPE\\WINPE.WIM", bytes);
    for (unsigned readers : {1u, 2u, 3u}) {
      SCOPED_TRACE(testing::Message() << size << " bytes, " << readers << " readers");
      std::unique_ptr<Handle> file =
          HoldOpen(u"C:\\WINPE\\WINPE.WIM", win::GENERIC_READ_, win::FILE_SHARE_READ_);
      machine_.ClearCalls();
      EXPECT_EQ(HandleCrc32(*file, readers), OnePass(bytes));
      size_t blockReads = 0;
      for (const SimCall& read : machine_.CallsNamed("Handle.Read"))
        blockReads += read.args.at(1) == std::to_string(kCrcBlockBytes);
      EXPECT_LE(blockReads, (size + kCrcBlockBytes - 1) / kCrcBlockBytes + readers);
      EXPECT_EQ(machine_.CountCalls("Handle.Reopen"), size < kCrcBlockBytes ? 0 : readers - 1);
    }
  }
}

// A handle that answers the read starting at one offset with at most `keep` bytes, as a file
// system that reads short would; handles reopened from it do the same.
class CutRead : public ForwardingHandle {
 public:
  CutRead(std::unique_ptr<Handle> inner, uint64_t offset, uint32_t keep)
      : ForwardingHandle(std::move(inner)), offset_(offset), keep_(keep) {}
  Result<uint32_t> ReadInto(uint8_t* buffer, uint32_t count) override {
    if (position_ == offset_)
      count = std::min(count, keep_);
    Result<uint32_t> got = inner().ReadInto(buffer, count);
    position_ += got.value_or(0);
    return got;
  }
  Result<> SeekFromStart(int64_t offset) override {
    position_ = uint64_t(offset);
    return inner().SeekFromStart(offset);
  }
  Result<std::unique_ptr<Handle>> Reopen(uint32_t access, uint32_t share) override {
    Result<std::unique_ptr<Handle>> again = inner().Reopen(access, share);
    if (again)
      *again = std::make_unique<CutRead>(std::move(*again), offset_, keep_);
    return again;
  }

 private:
  uint64_t offset_;
  uint32_t keep_;
  uint64_t position_ = 0;
};

// A read that comes short before the end: one reader reads on from where it stopped (and takes
// an empty read for the end), as the check always did; several readers, whose blocks then no
// longer join, give no CRC rather than the CRC of some of the bytes.
TEST_F(FileIntegrity, HandleCrc32WhenAReadComesShort) {
  const std::string bytes = RandomText(3 * size_t{kCrcBlockBytes} + 10, 6);
  machine_.PutFile(u"C:\\WINPE\\WINPE.WIM", bytes);
  struct Case {
    const char* name;
    uint64_t offset;
    uint32_t keep;
    bool severalJoin;  // whether several readers still give the CRC
  } cases[] = {
      {"the first read", 0, 4093, true},  // read on alone: a file of one short block
      {"a middle block's read", kCrcBlockBytes, kCrcBlockBytes - 7, false},
      {"the read before the tail", 2 * uint64_t{kCrcBlockBytes}, 1, false},
      {"a middle block's read, empty", kCrcBlockBytes, 0, false},
  };
  for (const Case& c : cases) {
    for (unsigned readers : {1u, 2u, 3u}) {
      SCOPED_TRACE(testing::Message() << c.name << ", " << readers << " readers");
      CutRead file(HoldOpen(u"C:\\WINPE\\WINPE.WIM", win::GENERIC_READ_, win::FILE_SHARE_READ_),
                   c.offset, c.keep);
      std::optional<uint32_t> crc = HandleCrc32(file, readers);
      if (readers == 1 && c.keep == 0)
        EXPECT_EQ(crc, OnePass(bytes.substr(0, c.offset)));  // an empty read is the end
      else if (readers == 1 || c.severalJoin)
        EXPECT_EQ(crc, OnePass(bytes));
      else
        EXPECT_EQ(crc, std::nullopt);
    }
  }
}

// A read that fails anywhere gives no CRC (the blocks before it never pass for the whole file),
// and the other readers stop at their next block.
TEST_F(FileIntegrity, HandleCrc32AfterAReadFailsPartWay) {
  const std::string bytes = RandomText(5 * size_t{kCrcBlockBytes} + 4099, 5);
  machine_.PutFile(u"C:\\WINPE\\WINPE.WIM", bytes);
  for (unsigned readers : {1u, 2u}) {
    for (uint64_t failing : {1, 2, 3, 7}) {
      SCOPED_TRACE(testing::Message() << readers << " readers, read " << failing << " fails");
      std::unique_ptr<Handle> file =
          HoldOpen(u"C:\\WINPE\\WINPE.WIM", win::GENERIC_READ_, win::FILE_SHARE_READ_);
      machine_.ClearCalls();
      machine_.FailNthCall("Handle.Read", failing, win::ERROR_ACCESS_DENIED_);
      EXPECT_EQ(HandleCrc32(*file, readers), std::nullopt);
      EXPECT_TRUE(machine_.NthCallFailed());
      // Another reader may have had its read under way when the failure came.
      EXPECT_LE(machine_.CountCalls("Handle.Read"), failing + readers - 1);
    }
  }
  machine_.FailNthCall("", 0, 0);
  EXPECT_EQ(FileCrc32(u"C:\\WINPE\\WINPE.WIM"), OnePass(bytes));
}

// The file is opened for reading, sharing read access only: another reader does not stop the
// check, but a writer or an exclusive holder does, and the check then answers 0.
TEST_F(FileIntegrity, FileCrc32HonoursOtherHandlesShareModes) {
  const std::u16string path = u"C:\\WINPE\\boot.sdi";
  machine_.PutFile(path, "123456789");
  {
    auto reader = HoldOpen(path, win::GENERIC_READ_, win::FILE_SHARE_READ_);
    EXPECT_EQ(FileCrc32(path), 0xCBF43926u);
  }
  {
    auto writer = HoldOpen(path, win::GENERIC_READ_ | win::GENERIC_WRITE_,
                           win::FILE_SHARE_READ_ | win::FILE_SHARE_WRITE_);
    EXPECT_EQ(FileCrc32(path), std::nullopt);
  }
  {
    auto exclusive = HoldOpen(path, win::GENERIC_READ_, 0);
    EXPECT_EQ(FileCrc32(path), std::nullopt);
  }
  EXPECT_EQ(FileCrc32(path), 0xCBF43926u);
}

TEST_F(FileIntegrity, VerifyOrDeleteOutcomes) {
  const std::u16string path = u"C:\\WINPE\\WINPE.WIM";
  const std::string bytes = RandomText(300000, 1);
  const uint32_t good = OnePass(bytes);

  // Missing file, or no path at all: false, and nothing is deleted.
  EXPECT_FALSE(VerifyOrDelete(path, good));
  EXPECT_FALSE(VerifyOrDelete(u"", 0));

  // A match keeps the file.
  machine_.PutFile(path, bytes);
  EXPECT_TRUE(VerifyOrDelete(path, good));
  EXPECT_TRUE(Exists(path));

  // An empty file matches an expected CRC of 0.
  machine_.PutFile(u"C:\\WINPE\\empty.txt", "");
  EXPECT_TRUE(VerifyOrDelete(u"C:\\WINPE\\empty.txt", 0));
  EXPECT_TRUE(Exists(u"C:\\WINPE\\empty.txt"));

  // A mismatch deletes the file; asked again, the answer is false and nothing more is deleted.
  EXPECT_FALSE(VerifyOrDelete(path, good ^ 1));
  EXPECT_FALSE(Exists(path));
  EXPECT_FALSE(VerifyOrDelete(path, good));
}

// A file held open without read sharing cannot be read, so it matches no CRC, not even an
// expected 0, and the check tries to delete it. The holder did not allow deletion either, so the
// file stays, and the caller sees false.
TEST_F(FileIntegrity, VerifyOrDeleteOnAFileOthersHoldExclusively) {
  const std::u16string path = u"C:\\WINPE\\WINPE.WIM";
  const std::string bytes = RandomText(4096, 2);
  machine_.PutFile(path, bytes);
  auto holder = HoldOpen(path, win::GENERIC_READ_ | win::GENERIC_WRITE_, 0);

  EXPECT_FALSE(VerifyOrDelete(path, 0));
  EXPECT_FALSE(VerifyOrDelete(path, OnePass(bytes)));
  holder.reset();
  EXPECT_EQ(machine_.FileBytes(path), bytes);
}

// The start-up refresh and the download worker check files at the same time; each call must
// have its own buffer and handle.
TEST_F(FileIntegrity, ChecksOnTwoThreadsAtOnce) {
  const std::string first = RandomText(kCrcBlockBytes * 2 + 100, 3);
  const std::string second = RandomText(kCrcBlockBytes * 2 + 200, 4);
  machine_.PutFile(u"C:\\WINPE\\first.bin", first);
  machine_.PutFile(u"C:\\WINPE\\second.bin", second);
  const uint32_t firstCrc = OnePass(first), secondCrc = OnePass(second);

  uint32_t got[2][3] = {};
  std::thread a([&] {
    for (auto& crc : got[0]) crc = FileCrc32(u"C:\\WINPE\\first.bin").value_or(0);
  });
  std::thread b([&] {
    for (auto& crc : got[1]) crc = FileCrc32(u"C:\\WINPE\\second.bin").value_or(0);
  });
  a.join();
  b.join();
  for (uint32_t crc : got[0]) EXPECT_EQ(crc, firstCrc);
  for (uint32_t crc : got[1]) EXPECT_EQ(crc, secondCrc);
}

}  // namespace
}  // namespace lwp
