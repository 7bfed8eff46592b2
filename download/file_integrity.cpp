// File CRC-32 through the platform, and the keep-or-delete decision on package files.
#include "download/file_integrity.h"

#include <memory>
#include <new>

#include "download/crc32.h"
#include "platform/platform.h"

namespace lwp {

uint32_t FileCrc32(const std::u16string& path) {
  if (!Sys().PathFileExists(path))
    return 0;
  Opened<Handle> file = Sys().CreateFile(path, win::GENERIC_READ_, win::FILE_SHARE_READ_,
                                         win::OPEN_EXISTING_, win::FILE_ATTRIBUTE_NORMAL_);
  if (!file)
    return 0;
  // Zero-filled once; a package file is several hundred megabytes, so one large buffer keeps
  // the number of reads small.
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kCrcBlockBytes]());
  if (!buffer)
    return 0;
  uint32_t crc = 0;
  for (;;) {
    std::optional<uint32_t> got = file.object->ReadInto(buffer.get(), kCrcBlockBytes);
    if (!got || *got == 0)
      break;
    crc = Crc32Update(crc, buffer.get(), *got);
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
