// Whole-file reads and durable writes for the EFI boot manager files: a boot manager is small
// (a few MB), is read and compared whole, and is only ever written to a side name, flushed and
// read back before anything is renamed over a file the firmware starts.
#pragma once

#include <optional>
#include <string>

#include "platform/files.h"
#include "platform/platform.h"
#include "system/step_result.h"

namespace lwp {

// Every byte of an open file, from its start; none when a read fails.
std::optional<std::string> ReadWhole(Handle& file);

// Every byte of the file at `path` (opened for reading, read and write sharing); none when it
// cannot be opened or read. `missing` tells a file that is not there from one that failed.
std::optional<std::string> ReadFileBytes(const std::u16string& path, bool* missing = nullptr);

// Writes `bytes` into a file opened for reading and writing (empty, or made new), flushes it and
// reads it back: success only when the disk holds exactly `bytes`. The failing part is named
// with `step` (a write or flush with its Windows error), a read-back that differs with
// EfiVerify.
StepResult WriteFlushedAndVerify(Handle& file, const std::string& bytes, Step step);

// FlushFileBuffers on the volume of drive `letter` (\\.\X:): every cached change of that volume,
// names included, is on the disk when this succeeds.
StepResult FlushVolume(char16_t letter);

}  // namespace lwp
