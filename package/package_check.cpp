#include "package/package_check.h"

#include <optional>

#include "package/file_integrity.h"
#include "package/handle_crc.h"
#include "package/manifest.h"
#include "package/package_entry.h"
#include "package/signed_package.h"
#include "platform/files.h"
#include "system/package_folder.h"
#include "system/path_table.h"
#include "system/run_log.h"
#include "text/wide.h"

namespace lwp {

namespace {

// The manifest is read as a package file too, and shared for reading only while it is read: a
// link planted in its place must not lead the check to a list someone else wrote. With publisher
// keys pinned, its bytes must be the ones the local statement names before any of it is read.
StepResult ReadEntriesInUse(char16_t drive, const std::optional<TrustedStatement>& cover,
                            std::vector<PackageEntry>& entries) {
  const std::u16string path = PathOnDrive(PathSlot::LocalManifestPath, drive);
  Manifest manifest;
  if (StepResult loaded =
          LoadCoveredManifest(manifest, path, win::FILE_SHARE_READ_, cover, Step::PackageManifest);
      !loaded)
    return loaded;
  for (const ManifestImage& image : manifest.images) {
    if (!image.inUse)
      continue;
    if (!image.entry)
      return StepResult::Failed(Step::PackageManifest);
    entries.push_back(*image.entry);
  }
  return {};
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
  return CheckAndHoldPackageFiles(paths, held, BuiltInPublisherKeys());
}

StepResult CheckAndHoldPackageFiles(const std::vector<std::u16string>& paths,
                                    HeldPackageFiles& held, const PinnedKeys& keys) {
  for (const std::u16string& path : paths) {
    if (path.size() < 2 || path[1] != u':')
      return StepResult::Failed(Step::PackageNotListed);
    // Read anew for every file: the statement and the manifest beside it, on its drive, as they
    // are now.
    std::optional<TrustedStatement> cover;
    if (StepResult covered = LoadPackageCover(PathOnDrive(PathSlot::LocalManifestPath, path[0]),
                                              keys, cover, Step::PackageManifest);
        !covered)
      return covered;
    std::vector<PackageEntry> entries;
    if (StepResult read = ReadEntriesInUse(path[0], cover, entries); !read)
      return read;
    const PackageEntry* entry = Listing(entries, path);
    if (!entry)
      return StepResult::Failed(Step::PackageNotListed);
    const StatementFile* covering = cover ? CoveringFile(*cover, path) : nullptr;
    if (cover && !covering) {
      LogLine(u"package statement: it does not name " + path);
      return StepResult::Failed(Step::StatementFile);
    }
    Result<std::unique_ptr<Handle>> file =
        OpenPackageFile(path, win::GENERIC_READ_, win::FILE_SHARE_READ_, win::OPEN_EXISTING_);
    if (!file)
      return StepResult::WindowsError(Step::PackageOpen, file.error());
    // A signed file is read once, its CRC-32 and SHA-256 taken block by block together, through
    // the handle the step then holds: the bytes checked are the bytes it uses.
    if (covering) {
      if (StepResult checked = CheckCoveredHandle(**file, covering->digest, &entry->crc);
          !checked) {
        if (checked.step() == Step::StatementFile)
          LogLine(u"package statement: " + path + u" is not the size and SHA-256 it names");
        return checked;
      }
    } else {
      std::optional<uint32_t> crc = HandleCrc32(**file);
      if (!crc)
        return StepResult::Failed(Step::PackageRead);
      if (*crc != entry->crc)
        return StepResult::Failed(Step::PackageCrc);
    }
    held.Add(path, std::move(*file));
  }
  return {};
}

}  // namespace lwp
