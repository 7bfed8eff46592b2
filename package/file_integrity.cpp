// File CRC-32 through the platform, and the keep-or-delete decision on package files.
#include "package/file_integrity.h"

#include "package/signed_package.h"
#include "platform/files.h"
#include "platform/system_services.h"
#include "system/package_folder.h"

namespace lwp {

std::optional<uint32_t> FileCrc32(const std::u16string& path) {
  Result<std::unique_ptr<Handle>> file =
      OpenPackageFile(path, win::GENERIC_READ_, win::FILE_SHARE_READ_, win::OPEN_EXISTING_);
  if (!file)
    return std::nullopt;
  return HandleCrc32(**file);
}

FileCheck CheckFileAgainst(const std::u16string& path, uint32_t expected,
                           const FileDigest* digest) {
  for (int attempt = 1;; ++attempt) {
    Result<std::unique_ptr<Handle>> file =
        OpenPackageFile(path, win::GENERIC_READ_, win::FILE_SHARE_READ_, win::OPEN_EXISTING_);
    if (file && digest)
      return CheckCoveredHandle(**file, *digest, &expected) ? FileCheck::Matches
                                                            : FileCheck::Differs;
    if (file)
      return HandleCrc32(**file) == expected ? FileCheck::Matches : FileCheck::Differs;
    if (file.error() == win::ERROR_FILE_NOT_FOUND_ || file.error() == win::ERROR_PATH_NOT_FOUND_)
      return FileCheck::Missing;
    // A virus scanner or a backup holds files only for a while; a program that keeps it open
    // (the image mounted by a tool) is told apart by waiting.
    if (file.error() != win::ERROR_SHARING_VIOLATION_)
      return FileCheck::Differs;
    if (attempt == kInUseTries)
      return FileCheck::InUse;
    Sys().system().Sleep(1000);
  }
}

bool VerifyOrDelete(const std::u16string& path, uint32_t expected) {
  if (path.empty() || !Sys().files().PathFileExists(path))
    return false;
  if (FileCrc32(path) == expected)
    return true;
  static_cast<void>(DeletePackageFile(path));
  return false;
}

}  // namespace lwp
