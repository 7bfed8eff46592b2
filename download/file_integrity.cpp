// File CRC-32 through the platform, and the keep-or-delete decision on package files.
#include "download/file_integrity.h"

#include "system/package_folder.h"

namespace lwp {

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
