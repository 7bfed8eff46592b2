// The start-up task that keeps the local manifest current: it fetches the remote manifest from
// the package server until one arrives, and makes sure the local manifest it names is on disk
// with the CRC-32 it states.
#pragma once

#include <atomic>
#include <string>

#include "download/transfer_settings.h"
#include "package/manifest.h"
#include "package/publisher_keys.h"
#include "package/statement_trust.h"
#include "system/step_result.h"

namespace lwp {

// The package server's host name, fixed when the program is built.
const char* PackageServerHost();

// "https://" + PackageServerHost() + "/Brackwell/winpe/config.xml"
std::string RemoteManifestUrl();
// The publisher's signed statement beside it: ".../Brackwell/winpe/config.sig"
std::string RemoteStatementUrl();

// What bringing the local manifest in line with the remote one ended with.
struct RefreshOutcome {
  // The local manifest is on disk with the CRC-32 the remote manifest states.
  bool current = false;
  // Its download failed for room on its drive: the package then does not fit either, and the
  // install says so rather than that the download failed.
  bool noRoom = false;
  // With publisher keys pinned: the statement or a manifest was refused (a Statement* step), and
  // nothing past it was fetched or changed. The download that follows must not go on from what
  // is on the disk either: the server answered something the publisher did not sign.
  StepResult refused;
};

// The body of the start-up task thread. Fetches the remote manifest as `settings` say, trying
// again 200 ms after every failure for as long as `stop` stays false (it may be null: then for
// as long as the process runs), then applies its MAIN entry to the local manifest at
// `localManifestPath`. A manifest larger than kMaxFetchBytes ends the task at once. Each new
// kind of failure goes to the run log.
//
// With publisher keys pinned (BuiltInPublisherKeys), the statement is fetched next and trusted
// (signature over its exact bytes, expiry, serial) before the manifest is parsed; the manifest
// must be the bytes it names, and so must the local manifest. Only then is the statement kept
// beside the local manifest (LocalStatementPath) and its serial recorded in HKLM.
RefreshOutcome RefreshLocalManifest(const std::u16string& localManifestPath,
                                    const TransferSettings& settings,
                                    const std::atomic<bool>* stop = nullptr);
RefreshOutcome RefreshLocalManifest(const std::u16string& localManifestPath,
                                    const TransferSettings& settings, const PinnedKeys& keys,
                                    const std::atomic<bool>* stop = nullptr);

// Brings the local manifest at `localManifestPath` in line with the remote manifest's MAIN entry
// (`main`, none when the manifest has no MAIN), downloading as `settings` say: current when the
// file is present with the stated CRC, already or after a download. A missing MAIN or child, or a
// PATH other than `localManifestPath`, changes nothing on disk. With `cover`, the local manifest
// must also be the size and SHA-256 it names: one that is not is deleted after its download and the
// outcome is refused (StatementManifest).
RefreshOutcome ApplyMainEntry(const std::optional<ManifestMain>& main,
                              const std::u16string& localManifestPath,
                              const TransferSettings& settings,
                              const TrustedStatement* cover = nullptr);

}  // namespace lwp
