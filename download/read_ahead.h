// Reading a file one block ahead of its user: while the caller works on one block, a thread of
// its own reads the next one into a second buffer. The reads themselves are those of a plain
// loop, in the same order and each asking for a whole block, until one fails or reads nothing;
// only their timing changes, so a check that takes as long as a read hides behind it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/platform.h"

namespace lwp {

class ReadAhead {
 public:
  // Blocks of `blockBytes` from `file`'s current position; `file` must outlive this object and
  // is read by no one else meanwhile.
  ReadAhead(Handle& file, uint32_t blockBytes);
  ~ReadAhead();  // waits for a read under way
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // False when not even one block buffer could be had.
  bool Ready() const { return buffers_[0] != nullptr; }

  struct Block {
    const uint8_t* data = nullptr;
    uint32_t size = 0;  // 0 at the end of the file
  };
  // The next block, valid until the next call; nothing when its read failed. After the end or a
  // failure nothing more is read.
  std::optional<Block> Next();

 private:
  // A full block says more may follow: the reader starts then, never for a small file. Without a
  // second buffer or a thread, the reads go on one after the other on the caller's thread.
  bool StartReader();
  void Request(uint8_t* buffer);      // the reader fills `buffer` with the next block
  std::optional<uint32_t> Collect();  // waits for the block requested
  void ReaderLoop();

  Handle& file_;
  const uint32_t blockBytes_;
  std::unique_ptr<uint8_t[]> buffers_[2];
  int current_ = 0;         // the buffer the caller holds
  bool started_ = false;    // Next was called before
  bool finished_ = false;   // a read failed or read nothing
  bool requested_ = false;  // a read is asked of the reader and not collected yet

  std::thread reader_;
  std::mutex mu_;
  std::condition_variable changed_;
  uint8_t* wanted_ = nullptr;  // the buffer the reader is to fill
  bool done_ = false;          // the reader has filled it
  std::optional<uint32_t> got_;
  bool quit_ = false;
};

}  // namespace lwp
