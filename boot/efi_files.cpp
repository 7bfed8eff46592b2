/*
 * Reads files whole and writes them durably, moving data in chunks of 64 KiB. The write path ends
 * by calling the same whole-file read on its own handle, so a copy counts as good only after its
 * flush and a byte comparison. Failed reads keep their Windows error, except where a caller asks
 * only for the bytes.
 */
#include "boot/efi_files.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/files.h"
#include "text/format.h"

namespace lwp {

namespace {

constexpr uint32_t kChunk = 1u << 16;

}  // namespace

// A missing folder counts as a missing file; other errors, such as denied access, do not.
bool IsMissingFile(WinError error) {
  return error == win::ERROR_FILE_NOT_FOUND_ || error == win::ERROR_PATH_NOT_FOUND_;
}

Result<std::string> ReadWhole(Handle& file) {
  // The handle may stand at its end, as it does after WriteFlushedAndVerify has written.
  if (Result<> sought = file.SeekFromStart(0); !sought)
    return Fail(sought.error());
  std::string bytes;
  std::vector<uint8_t> buffer(kChunk);
  for (;;) {
    Result<uint32_t> got = file.ReadInto(buffer.data(), kChunk);
    if (!got)
      return Fail(got.error());
    // A read of zero bytes marks the end, so an empty file gives an empty string, not an error.
    if (*got == 0)
      return bytes;
    bytes.append(reinterpret_cast<const char*>(buffer.data()), *got);
  }
}

Result<std::string> ReadFileBytes(const std::u16string& path) {
  Result<std::unique_ptr<Handle>> file = Sys().files().CreateFile(
      path, win::GENERIC_READ_, win::FILE_SHARE_READ_ | win::FILE_SHARE_WRITE_, win::OPEN_EXISTING_,
      win::FILE_ATTRIBUTE_NORMAL_);
  if (!file)
    return Fail(file.error());
  return ReadWhole(**file);
}

std::optional<std::string> FileBytesOrNone(const std::u16string& path) {
  Result<std::string> bytes = ReadFileBytes(path);
  if (!bytes)
    return std::nullopt;
  return std::move(*bytes);
}

StepResult WriteFlushedAndVerify(Handle& file, const std::string& bytes, Step step) {
  // Nothing truncates the file: a longer old content would leave its tail and fail the comparison
  // below.
  if (Result<> sought = file.SeekFromStart(0); !sought)
    return StepResult::From(step, sought);
  for (size_t done = 0; done < bytes.size();) {
    // For 150000 bytes the counts are 65536, 65536 and 18928.
    const uint32_t count = uint32_t(std::min<size_t>(kChunk, bytes.size() - done));
    Result<uint32_t> wrote =
        file.Write(reinterpret_cast<const uint8_t*>(bytes.data() + done), count);
    // A short write without a code of its own fails as ERROR_GEN_FAILURE.
    if (!wrote || *wrote != count)
      return StepResult::From(step, Fail(wrote.error()));
    done += count;
  }
  if (Result<> flushed = file.Flush(); !flushed)
    return StepResult::From(step, flushed);
  // What the disk now holds is what the firmware would load: a short or damaged copy stops here.
  Result<std::string> back = ReadWhole(file);
  // A failed read-back also reports EfiVerify, without its Windows error.
  if (!back || *back != bytes)
    return StepResult::Failed(Step::EfiVerify);
  return {};
}

StepResult FlushVolume(char16_t letter) {
  // FlushFileBuffers needs a handle with write access.
  Result<std::unique_ptr<Handle>> volume = Sys().files().CreateFile(
      Format(u"\\\\.\\%c:", {letter}), win::GENERIC_READ_ | win::GENERIC_WRITE_,
      win::FILE_SHARE_READ_ | win::FILE_SHARE_WRITE_, win::OPEN_EXISTING_, 0);
  if (!volume)
    return StepResult::WindowsError(Step::EfiFlush, volume.error());
  return StepResult::From(Step::EfiFlush, (*volume)->Flush());
}

}  // namespace lwp
