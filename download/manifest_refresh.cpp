#include "download/manifest_refresh.h"

#include <optional>

#include "download/transfer.h"
#include "download/transfer_error_text.h"
#include "package/file_integrity.h"
#include "package/manifest.h"
#include "package/package_entry.h"
#include "package/signed_package.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform/system_services.h"
#include "system/package_folder.h"
#include "system/run_log.h"
#include "text/wide.h"

#ifndef LWP_PACKAGE_SERVER_HOST
#error "LWP_PACKAGE_SERVER_HOST must name the package server (a build setting)"
#endif

namespace lwp {

const char* PackageServerHost() {
  return LWP_PACKAGE_SERVER_HOST;
}

std::string RemoteManifestUrl() {
  return std::string("https://") + PackageServerHost() + "/Brackwell/winpe/config.xml";
}

std::string RemoteStatementUrl() {
  return std::string("https://") + PackageServerHost() + "/Brackwell/winpe/config.sig";
}

namespace {

RefreshOutcome Refused(Step step) {
  return {.refused = StepResult::Failed(step)};
}

RefreshOutcome Current() {
  RefreshOutcome outcome;
  outcome.current = true;
  return outcome;
}

RefreshOutcome NoRoom(bool noRoom) {
  RefreshOutcome outcome;
  outcome.noRoom = noRoom;
  return outcome;
}

// The statement the server publishes beside the manifest, trusted; a missing one is refused as
// any other failure to fetch it: without it nothing the server says can be taken.
StepResult FetchStatement(const TransferSettings& settings, const PinnedKeys& keys,
                          std::string& bytes, TrustedStatement& trusted) {
  StepResult failure;
  MemoryBuffer body = FetchToMemory(RemoteStatementUrl().c_str(), settings, &failure);
  if (body.size == 0) {
    LogLine(u"remote statement: " +
            (failure ? std::u16string(u"empty") : DescribeFailure(failure)));
    return StepResult::Failed(Step::StatementMissing);
  }
  bytes.assign(reinterpret_cast<const char*>(body.data), body.size);
  return TrustStatement(bytes, keys, ReadStatementRecord(keys), UtcNowSeconds(), trusted);
}

// The package file at `path` against the size and SHA-256 a statement names: StatementFile when
// it is other bytes, another step when it cannot be read (which says nothing of the publisher).
StepResult CheckCoveredFile(const std::u16string& path, const FileDigest& digest) {
  Result<std::unique_ptr<Handle>> file =
      OpenPackageFile(path, win::GENERIC_READ_, win::FILE_SHARE_READ_, win::OPEN_EXISTING_);
  if (!file)
    return StepResult::WindowsError(Step::PackageOpen, file.error());
  return CheckCoveredHandle(**file, digest);
}

// The statement's local copy, written beside the file and renamed over it written through, so
// the copy is always a whole statement.
bool KeepLocalStatement(const std::u16string& localManifestPath, const std::string& bytes) {
  const std::u16string path = LocalStatementPath(localManifestPath);
  const std::u16string staged = path + u".part";
  {
    Result<std::unique_ptr<Handle>> file =
        OpenPackageFile(staged, win::GENERIC_WRITE_, 0, win::CREATE_ALWAYS_);
    if (!file)
      return false;
    Result<uint32_t> written =
        (*file)->Write(reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size()));
    if (!written || *written != bytes.size() || !(*file)->Flush())
      return false;
  }
  return bool(RenamePackageFile(staged, path));
}

}  // namespace

RefreshOutcome RefreshLocalManifest(const std::u16string& localManifestPath,
                                    const TransferSettings& settings,
                                    const std::atomic<bool>* stop) {
  return RefreshLocalManifest(localManifestPath, settings, BuiltInPublisherKeys(), stop);
}

RefreshOutcome RefreshLocalManifest(const std::u16string& localManifestPath,
                                    const TransferSettings& settings, const PinnedKeys& keys,
                                    const std::atomic<bool>* stop) {
  const std::string url = RemoteManifestUrl();
  MemoryBuffer body;
  StepResult logged;
  for (;;) {
    if (stop && stop->load())
      return {};
    StepResult failure;
    body = FetchToMemory(url.c_str(), settings, &failure);
    if (body.size > 0)
      break;
    // Each kind of failure once, not every 200 ms while the server stays away.
    if (!failure && failure != logged) {
      LogLine(u"remote manifest: " + DescribeFailure(failure));
      logged = failure;
    }
    // A manifest past the size cap would be refused again on every attempt, and so would one
    // the server says it does not have (4xx); a server error (5xx) may pass.
    if (failure.step() == Step::DownloadTooLarge ||
        (failure.step() == Step::DownloadStatus && failure.code() < 500))
      return {};
    Sys().system().Sleep(200);
  }

  // The statement before anything of the manifest is read: its signature over its own bytes,
  // then the manifest's bytes against what it names.
  std::string statementBytes;
  std::optional<TrustedStatement> cover;
  if (keys.any()) {
    TrustedStatement trusted;
    if (StepResult trust = FetchStatement(settings, keys, statementBytes, trusted); !trust)
      return {.refused = trust};
    const std::optional<Sha256Digest> sha =
        Sha256Of(std::string_view(reinterpret_cast<const char*>(body.data), body.size));
    if (!sha || FileDigest{body.size, *sha} != trusted.statement.remoteManifest) {
      LogLine(u"remote manifest: not the one the publisher's statement names (size, SHA-256)");
      return Refused(Step::StatementManifest);
    }
    cover = std::move(trusted);
  } else {
    LogLine(u"package statement: this build pins no publisher key: packages are not signed");
  }

  std::optional<Manifest> manifest = ReadManifest(body.data, body.size);
  if (!manifest) {
    LogLine(u"remote manifest: not a manifest (it does not descramble into XML the program reads)");
    return {};
  }
  RefreshOutcome applied =
      ApplyMainEntry(manifest->main, localManifestPath, settings, cover ? &*cover : nullptr);
  if (!applied.current) {
    LogLine(u"remote manifest: its MAIN entry did not give a local manifest with its CRC");
    return applied;
  }
  if (cover) {
    // Kept only for a local manifest that is the statement's, and recorded only once kept: the
    // record never names a release this PC does not hold.
    if (!KeepLocalStatement(localManifestPath, statementBytes)) {
      LogLine(u"package statement: its local copy could not be written");
      return {};
    }
    if (!RememberStatement(keys, *cover))
      LogLine(u"package statement: its serial could not be recorded");
  }
  return applied;
}

RefreshOutcome ApplyMainEntry(const std::optional<ManifestMain>& main,
                              const std::u16string& localManifestPath,
                              const TransferSettings& settings, const TrustedStatement* cover) {
  if (!main || !main->crc || !main->url || !main->path)
    return {};
  const char* crcText = main->crc->c_str();
  const char* url = main->url->c_str();
  const char* pathText = main->path->c_str();

  // The remote manifest may only ever name the local manifest: any other path is treated as
  // missing, so nothing is deleted or written there.
  std::optional<std::u16string> path = ReadPackagePath(pathText);
  if (!path || !EqualsIgnoreCase(*path, localManifestPath))
    return {};
  std::optional<uint32_t> crc = ParseHexCrc(crcText);
  if (!crc)
    return {};

  const FileDigest* digest = cover ? &cover->statement.localManifest : nullptr;
  if (VerifyOrDelete(*path, *crc)) {
    if (!digest || CheckCoveredFile(*path, *digest))
      return Current();
    // Whole, but not the statement's: fetched again below.
    static_cast<void>(DeletePackageFile(*path));
  }
  // The local copy of the statement names the manifest being replaced: it goes first, so a
  // refresh that stops on the way leaves no statement rather than one of another release.
  if (digest)
    static_cast<void>(DeletePackageFile(LocalStatementPath(*path)));
  const StepResult downloaded = DownloadToFile(url, *path, settings);
  if (!downloaded)
    return NoRoom(downloaded.step() == Step::DownloadNoRoom);
  if (!VerifyOrDelete(*path, *crc))
    return {};
  if (digest) {
    if (StepResult covered = CheckCoveredFile(*path, *digest); !covered) {
      static_cast<void>(DeletePackageFile(*path));
      if (covered.step() != Step::StatementFile)
        return {};
      LogLine(u"local manifest: not the one the publisher's statement names (size, SHA-256)");
      return Refused(Step::StatementManifest);
    }
  }
  return Current();
}

}  // namespace lwp
