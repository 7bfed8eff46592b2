// The CRC-32 of an open file, read in blocks, by more than one thread where that helps.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/files.h"
#include "platform/platform.h"

namespace lwp {

// Files are read in blocks of this size, each checked right after its read while it is still in
// the reading core's cache: 10 MiB blocks left the check on one thread at 1.35 times a plain
// read, 512 KiB at 1.13 (bench/crc32_bench.cpp).
inline constexpr uint32_t kCrcBlockBytes = 512 * 1024;

// How many threads HandleCrc32 reads with by default: two where the processor has two cores or
// more, so that one reads while the other checks; one elsewhere.
unsigned CrcReaders();

// The CRC-32 of the whole of `file` (a file handle with read access; its position ends up
// anywhere). A file of more than one block is read by up to `readers` threads, each through a
// handle of its own to the same file (Handle::Reopen, read access, sharing read only) and into a
// buffer of its own: reader k reads blocks k, k + readers, ... and checks each at once, and the
// blocks' CRCs are joined in file order. So reads and checks overlap without any block's bytes
// passing between cores, and no read waits for another thread. Fewer readers run when no more
// handles, buffers or threads can be had.
//
// Answers nothing when any read fails, when the readers disagree on where the file ends (a block
// that comes short with bytes after it), or when no buffer could be had, so a file read in part
// never passes for a whole one. Reentrant.
std::optional<uint32_t> HandleCrc32(Handle& file, unsigned readers = CrcReaders());

}  // namespace lwp
