// File CRC-32 through the platform, and the keep-or-delete decision on package files.
#include "download/file_integrity.h"

#include <memory>
#include <new>

#include "download/crc32.h"
#include "system/package_folder.h"

namespace lwp {

std::optional<uint32_t> HandleCrc32(Handle& file) {
  // Each block is checked right after its read, while it is still in this core's cache. Reading
  // the next block on a second thread meanwhile was measured to cost more than it hides: the
  // hand-over between cores took longer than the check itself (bench/).
  std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[kCrcBlockBytes]());
  if (!block)
    return std::nullopt;
  uint32_t crc = 0;
  for (;;) {
    std::optional<uint32_t> got = file.ReadInto(block.get(), kCrcBlockBytes);
    if (!got)
      return std::nullopt;
    if (*got == 0)
      return crc;
    crc = Crc32Update(crc, block.get(), *got);
  }
}

std::optional<uint32_t> FileCrc32(const std::u16string& path) {
  Opened<Handle> file =
      OpenPackageFile(path, win::GENERIC_READ_, win::FILE_SHARE_READ_, win::OPEN_EXISTING_);
  if (!file)
    return std::nullopt;
  return HandleCrc32(*file.object);
}

bool VerifyOrDelete(const std::u16string& path, uint32_t expected) {
  if (path.empty() || !Sys().PathFileExists(path))
    return false;
  if (FileCrc32(path) == expected)
    return true;
  DeletePackageFile(path);
  return false;
}

}  // namespace lwp
