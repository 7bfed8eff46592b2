// Whether a package file on disk is whole: its CRC-32 against the value its manifest states.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace lwp {

// Files are read in blocks of this size into one buffer per call, each block checked at once,
// while it is still in the core's cache. A block that fits there makes the check cost little
// more than the read: 10 MiB blocks left the check at 1.35 times a plain read, 512 KiB at 1.13
// (bench/crc32_bench.cpp; a second thread reading ahead was slower still).
inline constexpr uint32_t kCrcBlockBytes = 512 * 1024;

// The CRC-32 of everything from `file`'s current position to its end; nothing when a read fails
// part-way or no buffer could be had, so a file read in part never passes for a whole one.
// Reentrant: each call has its own buffer.
std::optional<uint32_t> HandleCrc32(Handle& file);

// The CRC-32 of the package file at `path`, opened as every package file is (OpenPackageFile,
// sharing read only: no one writes it while it is read); nothing when it does not exist, cannot
// be opened that way (a link, a folder, a file others could change) or cannot be read whole.
std::optional<uint32_t> FileCrc32(const std::u16string& path);

// True when the package file at `path` reads whole with the CRC-32 `expected`. Any other file
// there is deleted through DeletePackageFile (a link itself, never what it leads to; whether the
// deletion worked is not examined), so the caller fetches it again; a missing file or an empty
// path answers false and deletes nothing.
bool VerifyOrDelete(const std::u16string& path, uint32_t expected);

}  // namespace lwp
