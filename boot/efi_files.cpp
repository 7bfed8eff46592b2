#include "boot/efi_files.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/files.h"
#include "text/format.h"

namespace lwp {

namespace {

constexpr uint32_t kChunk = 1u << 16;

bool IsMissing(WinError error) {
  return error == win::ERROR_FILE_NOT_FOUND_ || error == win::ERROR_PATH_NOT_FOUND_;
}

}  // namespace

std::optional<std::string> ReadWhole(Handle& file) {
  if (!file.SeekFromStart(0))
    return std::nullopt;
  std::string bytes;
  std::vector<uint8_t> buffer(kChunk);
  for (;;) {
    std::optional<uint32_t> got = file.ReadInto(buffer.data(), kChunk);
    if (!got)
      return std::nullopt;
    if (*got == 0)
      return bytes;
    bytes.append(reinterpret_cast<const char*>(buffer.data()), *got);
  }
}

std::optional<std::string> ReadFileBytes(const std::u16string& path, bool* missing) {
  if (missing)
    *missing = false;
  Opened<Handle> file = Sys().files().CreateFile(path, win::GENERIC_READ_,
                                                 win::FILE_SHARE_READ_ | win::FILE_SHARE_WRITE_,
                                                 win::OPEN_EXISTING_, win::FILE_ATTRIBUTE_NORMAL_);
  if (!file) {
    if (missing)
      *missing = IsMissing(file.error);
    return std::nullopt;
  }
  return ReadWhole(*file.object);
}

StepResult WriteFlushedAndVerify(Handle& file, const std::string& bytes, Step step) {
  auto failed = [step] { return StepResult::From(step, Fail(Sys().LastError())); };
  if (!file.SeekFromStart(0))
    return failed();
  for (size_t done = 0; done < bytes.size();) {
    const uint32_t count = uint32_t(std::min<size_t>(kChunk, bytes.size() - done));
    std::optional<uint32_t> wrote =
        file.Write(reinterpret_cast<const uint8_t*>(bytes.data() + done), count);
    if (!wrote || *wrote != count)
      return failed();
    done += count;
  }
  if (!file.Flush())
    return failed();
  // What the disk now holds is what the firmware would load: a short or damaged copy stops here.
  std::optional<std::string> back = ReadWhole(file);
  if (!back || *back != bytes)
    return StepResult::Failed(Step::EfiVerify);
  return {};
}

StepResult FlushVolume(char16_t letter) {
  Opened<Handle> volume = Sys().files().CreateFile(
      Format(u"\\\\.\\%c:", {letter}), win::GENERIC_READ_ | win::GENERIC_WRITE_,
      win::FILE_SHARE_READ_ | win::FILE_SHARE_WRITE_, win::OPEN_EXISTING_, 0);
  if (!volume)
    return StepResult::WindowsError(Step::EfiFlush, volume.error);
  if (!volume.object->Flush())
    return StepResult::From(Step::EfiFlush, Fail(Sys().LastError()));
  return {};
}

}  // namespace lwp
