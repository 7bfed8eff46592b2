// File CRC-32 through the platform, and the keep-or-delete decision on package files.
#include "download/file_integrity.h"

#include <optional>

#include "download/crc32.h"
#include "download/read_ahead.h"
#include "platform/platform.h"

namespace lwp {

uint32_t FileCrc32(const std::u16string& path) {
  if (!Sys().PathFileExists(path))
    return 0;
  Opened<Handle> file = Sys().CreateFile(path, win::GENERIC_READ_, win::FILE_SHARE_READ_,
                                         win::OPEN_EXISTING_, win::FILE_ATTRIBUTE_NORMAL_);
  if (!file)
    return 0;
  // A package file is several hundred megabytes: large blocks keep the reads few, and the next
  // block is read while this one is checked, so the check costs little more than the read.
  ReadAhead blocks(*file.object, kCrcBlockBytes);
  if (!blocks.Ready())
    return 0;
  uint32_t crc = 0;
  for (;;) {
    std::optional<ReadAhead::Block> block = blocks.Next();
    if (!block || block->size == 0)
      break;
    crc = Crc32Update(crc, block->data, block->size);
  }
  return crc;
}

bool VerifyOrDelete(const std::u16string& path, uint32_t expected) {
  if (path.empty())
    return false;
  if (!Sys().PathFileExists(path))
    return false;
  if (FileCrc32(path) == expected)
    return true;
  Sys().DeleteFile(path);
  return false;
}

}  // namespace lwp
