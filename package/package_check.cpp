#include "package/package_check.h"

#include <tinyxml.h>

#include <optional>

#include "package/file_integrity.h"
#include "package/handle_crc.h"
#include "package/manifest.h"
#include "package/package_entry.h"
#include "system/package_folder.h"
#include "system/path_table.h"
#include "text/wide.h"

namespace lwp {

namespace {

// The manifest is read as a package file too, and shared for reading only while it is read: a
// link planted in its place must not lead the check to a list someone else wrote.
std::optional<std::vector<PackageEntry>> ReadEntriesInUse(char16_t drive) {
  const std::u16string manifest = PathOnDrive(PathSlot::LocalManifestPath, drive);
  TiXmlDocument document;
  if (!LoadScrambledPackageFile(document, manifest, win::FILE_SHARE_READ_))
    return std::nullopt;
  const TiXmlElement* root = document.FirstChildElement();
  if (!root)
    return std::nullopt;
  std::vector<PackageEntry> entries;
  for (const TiXmlElement* image = root->FirstChildElement("IMAGE"); image;
       image = image->NextSiblingElement("IMAGE")) {
    if (!IndexInUse(image))
      continue;
    std::optional<PackageEntry> entry = ReadPackageEntry(image);
    if (!entry)
      return std::nullopt;
    entries.push_back(*entry);
  }
  return entries;
}

// A manifest's paths are lettered with the running Windows' drive, whatever it wrote; it lists
// the files of its own folder, so the file's place past its drive letter is what must match.
const PackageEntry* Listing(const std::vector<PackageEntry>& entries, const std::u16string& path) {
  for (const PackageEntry& entry : entries) {
    if (EqualsIgnoreCase(std::u16string(entry.path).substr(1), path.substr(1)))
      return &entry;
  }
  return nullptr;
}

}  // namespace

StepResult CheckAndHoldPackageFiles(const std::vector<std::u16string>& paths,
                                    HeldPackageFiles& held) {
  for (const std::u16string& path : paths) {
    if (path.size() < 2 || path[1] != u':')
      return StepResult::Failed(Step::PackageNotListed);
    // Read anew for every file: the manifest beside it, on its drive, as it is now.
    std::optional<std::vector<PackageEntry>> entries = ReadEntriesInUse(path[0]);
    if (!entries)
      return StepResult::Failed(Step::PackageManifest);
    const PackageEntry* entry = Listing(*entries, path);
    if (!entry)
      return StepResult::Failed(Step::PackageNotListed);
    Opened<Handle> file =
        OpenPackageFile(path, win::GENERIC_READ_, win::FILE_SHARE_READ_, win::OPEN_EXISTING_);
    if (!file)
      return StepResult::WindowsError(Step::PackageOpen, file.error);
    std::optional<uint32_t> crc = HandleCrc32(*file.object);
    if (!crc)
      return StepResult::Failed(Step::PackageRead);
    if (*crc != entry->crc)
      return StepResult::Failed(Step::PackageCrc);
    held.Add(path, std::move(file.object));
  }
  return {};
}

}  // namespace lwp
