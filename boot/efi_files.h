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

// Every byte of an open file, from its start, or the code of the seek or read that failed.
Result<std::string> ReadWhole(Handle& file);

// Every byte of the file at `path` (opened for reading, read and write sharing), or the code of
// the open or read that failed (IsMissingFile tells a file that is not there).
Result<std::string> ReadFileBytes(const std::u16string& path);
// The same where only the bytes matter: none for a file that cannot be read.
std::optional<std::string> FileBytesOrNone(const std::u16string& path);
bool IsMissingFile(WinError error);

// Writes `bytes` into a file opened for reading and writing (empty, or made new), flushes it and
// reads it back: success only when the disk holds exactly `bytes`. The failing part is named
// with `step` (a write or flush with its Windows error), a read-back that differs with
// EfiVerify.
StepResult WriteFlushedAndVerify(Handle& file, const std::string& bytes, Step step);

// FlushFileBuffers on the volume of drive `letter` (\\.\X:): every cached change of that volume,
// names included, is on the disk when this succeeds.
StepResult FlushVolume(char16_t letter);

}  // namespace lwp
