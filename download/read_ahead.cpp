/*
 * Hands out a file's blocks in order, swapping two buffers between the caller and a reader thread.
 * Next collects the block requested earlier, or reads it itself when none was, then requests the
 * following one into the other buffer. One request is outstanding at a time; wanted_, done_, got_
 * and quit_ pass between the threads under mu_.
 */
#include "download/read_ahead.h"

#include <new>
#include <system_error>
#include <utility>

namespace lwp {

namespace {

std::unique_ptr<uint8_t[]> ZeroedBuffer(uint32_t bytes) {
  return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[bytes]());
}

}  // namespace

ReadAhead::ReadAhead(Handle& file, uint32_t blockBytes) : file_(file), blockBytes_(blockBytes) {
  buffers_[0] = ZeroedBuffer(blockBytes);
}

ReadAhead::~ReadAhead() {
  if (!reader_.joinable())
    return;
  {
    std::lock_guard<std::mutex> lock(mu_);
    quit_ = true;
  }
  changed_.notify_all();
  reader_.join();  // a read under way ends first: the handle stays valid until then
}

std::optional<ReadAhead::Block> ReadAhead::Next() {
  if (!Ready())
    return std::nullopt;
  if (finished_)
    return Block{};
  std::optional<uint32_t> got;
  if (requested_) {
    got = Collect();
    current_ ^= 1;  // the block just read; the reader may refill the one the caller is done with
  } else {
    got = file_.ReadInto(buffers_[current_].get(), blockBytes_);
  }
  if (!got || *got == 0) {
    // With finished_ set, no further request is made and the reader stays idle until the
    // destructor.
    finished_ = true;
  } else if (!started_ && *got == blockBytes_) {
    // Only the first call can start the reader; after a short first block, every later read stays
    // on the caller's thread.
    if (StartReader())
      Request(buffers_[current_ ^ 1].get());
  } else if (reader_.joinable()) {
    Request(buffers_[current_ ^ 1].get());
  }
  started_ = true;
  if (!got)
    return std::nullopt;
  return Block{buffers_[current_].get(), *got};
}

bool ReadAhead::StartReader() {
  buffers_[1] = ZeroedBuffer(blockBytes_);
  if (!buffers_[1])
    return false;
  try {
    reader_ = std::thread([this] { ReaderLoop(); });
  } catch (const std::system_error&) {
    buffers_[1].reset();
    return false;
  }
  return true;
}

void ReadAhead::Request(uint8_t* buffer) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    wanted_ = buffer;
    // Cleared under the same lock that sets wanted_, so Collect cannot take the previous block's
    // result for this one.
    done_ = false;
  }
  requested_ = true;
  changed_.notify_all();
}

std::optional<uint32_t> ReadAhead::Collect() {
  std::unique_lock<std::mutex> lock(mu_);
  changed_.wait(lock, [this] { return done_; });
  requested_ = false;
  return got_;
}

void ReadAhead::ReaderLoop() {
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    // A request already made when quit_ is set is still served; the loop ends on the next round.
    changed_.wait(lock, [this] { return quit_ || wanted_ != nullptr; });
    if (wanted_ == nullptr)
      return;  // quit with nothing asked
    uint8_t* buffer = std::exchange(wanted_, nullptr);
    lock.unlock();
    std::optional<uint32_t> got = file_.ReadInto(buffer, blockBytes_);
    lock.lock();
    got_ = got;
    done_ = true;
    changed_.notify_all();
  }
}

}  // namespace lwp
