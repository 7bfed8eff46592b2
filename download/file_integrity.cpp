// File CRC-32 through the platform, and the keep-or-delete decision on package files.
#include "download/file_integrity.h"

#include "download/crc32.h"
#include "download/read_ahead.h"
#include "system/package_folder.h"

namespace lwp {

std::optional<uint32_t> HandleCrc32(Handle& file) {
  // A package file is several hundred megabytes: large blocks keep the reads few, and the next
  // block is read while this one is checked, so the check costs little more than the read.
  ReadAhead blocks(file, kCrcBlockBytes);
  if (!blocks.Ready())
    return std::nullopt;
  uint32_t crc = 0;
  for (;;) {
    std::optional<ReadAhead::Block> block = blocks.Next();
    if (!block)
      return std::nullopt;
    if (block->size == 0)
      return crc;
    crc = Crc32Update(crc, block->data, block->size);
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
