// Whether a package file on disk is whole: its CRC-32 against the value its manifest states.
#pragma once

#include <cstdint>
#include <string>

namespace lwp {

// Files are read in blocks of this size, the next while the last is checked, into two buffers
// per call (one for a file smaller than a block).
inline constexpr uint32_t kCrcBlockBytes = 10 * 1024 * 1024;

// The CRC-32 of the whole file; 0 when it does not exist or cannot be opened for reading with
// read sharing. A read that fails part-way gives the CRC of the bytes read before it.
// Reentrant: each call has its own buffer and handle, so two threads may check files at once.
uint32_t FileCrc32(const std::u16string& path);

// True when a file exists at `path` and its CRC-32 equals `expected`. A file that exists and
// does not match is deleted (whether the deletion worked is not examined), so the caller fetches
// it again; a missing file or an empty path answers false and deletes nothing.
bool VerifyOrDelete(const std::u16string& path, uint32_t expected);

}  // namespace lwp
