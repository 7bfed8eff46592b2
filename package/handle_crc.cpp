// Reading a file in interleaved blocks on several threads, each through its own handle, and
// joining the blocks' CRCs.
#include "package/handle_crc.h"

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "package/crc32.h"
#include "platform/files.h"

namespace lwp {

namespace {

struct BlockCrc {
  uint32_t crc = 0;
  uint32_t bytes = 0;
};

// One reader: its handle, its buffer, and what it found, block by block in its order.
struct Reader {
  Handle* file = nullptr;
  std::unique_ptr<uint8_t[]> buffer;
  std::vector<BlockCrc> blocks;
  bool failed = false;
};

std::unique_ptr<uint8_t[]> NewBlock() {
  return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[kCrcBlockBytes]);
}

// Reads blocks first, first + step, ... until a block comes short (the end of the file, as this
// reader sees it), a read fails, or another reader has failed.
void ReadStripe(Reader& reader, uint64_t first, uint64_t step, std::atomic<bool>& failing) {
  auto fail = [&] {
    reader.failed = true;
    failing = true;
  };
  uint8_t* block = reader.buffer.get();
  for (uint64_t index = first;; index += step) {
    if (failing.load(std::memory_order_relaxed))
      return fail();
    if (!reader.file->SeekFromStart(int64_t(index * kCrcBlockBytes)))
      return fail();
    Result<uint32_t> got = reader.file->ReadInto(block, kCrcBlockBytes);
    if (!got)
      return fail();
    try {
      reader.blocks.push_back({Crc32Update(0, block, *got), *got});
    } catch (const std::bad_alloc&) {
      return fail();
    }
    if (*got == kCrcBlockBytes)
      continue;
    // Nothing may follow the last byte this reader found: a block that comes short with more
    // after it is a file changing under the check, or reads this check cannot join.
    if (*got != 0) {
      Result<uint32_t> more = reader.file->ReadInto(block, 1);
      if (!more || *more != 0)
        return fail();
    }
    return;
  }
}

// The blocks in file order, joined. The first short block is the end: every other reader must
// have stopped right after it, finding nothing.
std::optional<uint32_t> Join(const std::vector<Reader>& readers) {
  const size_t count = readers.size();
  for (const Reader& reader : readers)
    if (reader.failed)
      return std::nullopt;
  const uint32_t fullBlockShift = Crc32ShiftFor(kCrcBlockBytes);
  uint32_t crc = 0;
  bool ended = false;
  uint64_t end = 0;  // index of the first short block
  for (uint64_t index = 0; !ended || index < end + count; ++index) {
    const std::vector<BlockCrc>& blocks = readers[index % count].blocks;
    const uint64_t at = index / count;
    if (at >= blocks.size())
      return std::nullopt;
    const BlockCrc& block = blocks[at];
    const bool last = at + 1 == blocks.size();
    if (ended) {
      if (block.bytes != 0 || !last)
        return std::nullopt;
      continue;
    }
    if (block.bytes == kCrcBlockBytes) {
      crc = Crc32Combine(crc, block.crc, fullBlockShift);
      continue;
    }
    if (!last)
      return std::nullopt;
    crc = Crc32Combine(crc, block.crc, Crc32ShiftFor(block.bytes));
    ended = true;
    end = index;
  }
  return crc;
}

// The rest of the file on this thread alone, from its position, block after block, onto `crc`.
std::optional<uint32_t> ReadAlone(Handle& file, uint8_t* block, uint32_t crc) {
  for (;;) {
    Result<uint32_t> got = file.ReadInto(block, kCrcBlockBytes);
    if (!got)
      return std::nullopt;
    if (*got == 0)
      return crc;
    crc = Crc32Update(crc, block, *got);
  }
}

}  // namespace

unsigned CrcReaders() {
  return std::thread::hardware_concurrency() >= 2 ? 2 : 1;
}

std::optional<uint32_t> HandleCrc32(Handle& file, unsigned readers) {
  std::vector<Reader> team;
  std::vector<std::unique_ptr<Handle>> ownHandles;
  try {
    team.resize(1);
    team.reserve(readers);
    ownHandles.reserve(readers);
  } catch (const std::exception&) {  // std::bad_alloc, std::length_error
    return std::nullopt;
  }
  team[0].file = &file;
  team[0].buffer = NewBlock();
  uint8_t* first = team[0].buffer.get();
  if (!first || !file.SeekFromStart(0))
    return std::nullopt;

  // The first block alone: a file of one block is read as before, with no second thread.
  Result<uint32_t> got = file.ReadInto(first, kCrcBlockBytes);
  if (!got)
    return std::nullopt;
  const uint32_t firstCrc = Crc32Update(0, first, *got);
  if (*got < kCrcBlockBytes || readers <= 1)
    return *got == 0 ? std::optional<uint32_t>(0) : ReadAlone(file, first, firstCrc);

  // More readers, each with its own handle (its own position) and buffer, as far as they come.
  while (team.size() < readers) {
    Result<std::unique_ptr<Handle>> own = file.Reopen(win::GENERIC_READ_, win::FILE_SHARE_READ_);
    std::unique_ptr<uint8_t[]> buffer = own ? NewBlock() : nullptr;
    if (!buffer)
      break;
    ownHandles.push_back(std::move(*own));
    Reader helper;
    helper.file = ownHandles.back().get();
    helper.buffer = std::move(buffer);
    team.push_back(std::move(helper));
  }
  if (team.size() == 1)
    return ReadAlone(file, first, firstCrc);
  team[0].blocks.push_back({firstCrc, kCrcBlockBytes});

  const uint64_t step = team.size();
  std::atomic<bool> failing{false};
  std::vector<std::thread> threads;
  for (size_t k = 1; k < team.size(); ++k) {
    try {
      threads.emplace_back(ReadStripe, std::ref(team[k]), uint64_t{k}, step, std::ref(failing));
    } catch (const std::exception&) {
      // No thread to be had: stop the ones started, and read the rest alone.
      failing = true;
      for (std::thread& thread : threads) thread.join();
      if (!file.SeekFromStart(kCrcBlockBytes))
        return std::nullopt;
      return ReadAlone(file, first, firstCrc);
    }
  }
  ReadStripe(team[0], step, step, failing);
  for (std::thread& thread : threads) thread.join();
  return Join(team);
}

}  // namespace lwp
