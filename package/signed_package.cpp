/*
 * Ties the package on disk to the publisher's statement. LoadPackageCover reads and judges the
 * local statement; the resulting cover then decides which manifest bytes LoadCoveredManifest
 * accepts, and its file entries supply the digests CheckCoveredHandle compares. Without pinned
 * keys the cover stays empty and the manifest only has to be readable. Outputs are filled only
 * once every check has passed.
 */
#include "package/signed_package.h"

#include "package/manifest.h"
#include "platform/files.h"
#include "system/package_folder.h"
#include "system/run_log.h"
#include "text/wide.h"

namespace lwp {

std::u16string LocalStatementPath(const std::u16string& localManifestPath) {
  // Keeps the folder with its backslash: in "C:\WINPE\localwinpe.xml" the last one is at 8, so 9
  // characters stay. A path without one gives the bare file name.
  const size_t slash = localManifestPath.rfind(u'\\');
  return localManifestPath.substr(0, slash == std::u16string::npos ? 0 : slash + 1) +
         u"localwinpe.sig";
}

std::optional<std::string> ReadSmallPackageFile(const std::u16string& path, uint32_t share,
                                                size_t maxBytes, bool* tooLarge) {
  Result<std::unique_ptr<Handle>> file =
      OpenPackageFile(path, win::GENERIC_READ_, share, win::OPEN_EXISTING_);
  if (!file)
    return std::nullopt;
  Result<uint64_t> length = (*file)->Size();
  // Set before the size is refused, so the caller can tell an oversized file from an unreadable
  // one. It is false when the size cannot be read and untouched when the file does not open.
  if (tooLarge)
    *tooLarge = length && *length > maxBytes;
  if (!length || *length == 0 || *length > maxBytes)
    return std::nullopt;
  // The length is already within maxBytes, so the narrowing to 32 bits loses nothing as long as
  // callers pass a limit below 4 GiB.
  Result<std::vector<uint8_t>> bytes = (*file)->Read(uint32_t(*length));
  // A short read counts as a failure, so a caller never gets part of a file.
  if (!bytes || bytes->size() != *length)
    return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

StepResult LoadPackageCover(const std::u16string& localManifestPath, const PinnedKeys& keys,
                            std::optional<TrustedStatement>& cover, Step unreadable) {
  // Cleared first, so a cover from an earlier call cannot outlive a failed one.
  cover.reset();
  if (!keys.any()) {
    LogLine(u"package statement: this build pins no publisher key: packages are not signed");
    return {};
  }
  std::optional<std::string> bytes = ReadSmallPackageFile(
      LocalStatementPath(localManifestPath), win::FILE_SHARE_READ_, kMaxStatementBytes);
  if (!bytes) {
    LogLine(u"package statement: no local copy beside the local manifest (or it cannot be read)");
    return StepResult::Failed(unreadable);
  }
  TrustedStatement trusted;
  // The statement is judged against the registry record but not entered there; that is
  // RememberStatement's work.
  if (StepResult trust =
          TrustStatement(*bytes, keys, ReadStatementRecord(keys), UtcNowSeconds(), trusted);
      !trust)
    return trust;
  cover = std::move(trusted);
  return {};
}

StepResult LoadCoveredManifest(Manifest& manifest, const std::u16string& path, uint32_t share,
                               const std::optional<TrustedStatement>& cover, Step unreadable) {
  bool tooLarge = false;
  std::optional<std::string> bytes =
      ReadSmallPackageFile(path, share, kMaxManifestBytes, &tooLarge);
  // Too large under a cover is left for the branch below, which reports a statement mismatch
  // rather than an unreadable file. Past this point, bytes can be empty only with a cover.
  if (!bytes && !(cover && tooLarge))
    return StepResult::Failed(unreadable);
  // A manifest too large to read is not the one the statement names either.
  if (cover) {
    if (!bytes) {
      LogLine(u"package statement: the local manifest is not the one the statement names");
      return StepResult::Failed(Step::StatementManifest);
    }
    // The digest is taken from the same buffer ReadManifest parses below, so a change to the file
    // on disk in between has no effect.
    const std::optional<Sha256Digest> sha = Sha256Of(*bytes);
    if (!sha || FileDigest{bytes->size(), *sha} != cover->statement.localManifest) {
      LogLine(u"package statement: the local manifest is not the one the statement names");
      return StepResult::Failed(Step::StatementManifest);
    }
  }
  std::optional<Manifest> read =
      ReadManifest(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size());
  if (!read)
    return StepResult::Failed(unreadable);
  manifest = std::move(*read);
  return {};
}

const StatementFile* CoveringFile(const TrustedStatement& cover, const std::u16string& path) {
  const size_t slash = path.rfind(u'\\');
  // The pointer leads into the cover's own file list, so the cover must outlive it.
  return cover.statement.Find(slash == std::u16string::npos ? path : path.substr(slash + 1));
}

StepResult CheckCoveredHandle(Handle& file, const FileDigest& expected, const uint32_t* crc) {
  // The size first: a file of another size is refused without reading it.
  Result<uint64_t> size = file.Size();
  if (!size)
    return StepResult::Failed(Step::PackageRead);
  if (*size != expected.size)
    return StepResult::Failed(Step::StatementFile);
  uint32_t fileCrc = 0;
  std::optional<FileDigest> digest = HandleDigest(file, crc ? &fileCrc : nullptr);
  if (!digest)
    return StepResult::Failed(Step::PackageRead);
  if (crc && fileCrc != *crc)
    return StepResult::Failed(Step::PackageCrc);
  // Compares the size again, this time as counted while reading, so a file that changed length
  // after the check above is refused too.
  return *digest == expected ? StepResult() : StepResult::Failed(Step::StatementFile);
}

}  // namespace lwp
