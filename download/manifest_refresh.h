// The start-up task that keeps the local manifest current: it fetches the remote manifest from
// the package server until one arrives, and makes sure the local manifest it names is on disk
// with the CRC-32 it states.
#pragma once

#include <atomic>
#include <string>

#include "download/transfer_settings.h"

class TiXmlElement;

namespace lwp {

// The package server's host name, fixed when the program is built.
const char* PackageServerHost();

// "https://" + PackageServerHost() + "/Brackwell/winpe/config.xml"
std::string RemoteManifestUrl();

// What bringing the local manifest in line with the remote one ended with.
struct RefreshOutcome {
  // The local manifest is on disk with the CRC-32 the remote manifest states.
  bool current = false;
  // Its download failed for room on its drive: the package then does not fit either, and the
  // install says so rather than that the download failed.
  bool noRoom = false;
};

// The body of the start-up task thread. Fetches the remote manifest as `settings` say, trying
// again 200 ms after every failure for as long as `stop` stays false (it may be null: then for
// as long as the process runs), then applies its MAIN entry to the local manifest at
// `localManifestPath`. A manifest larger than kMaxFetchBytes ends the task at once. Each new
// kind of failure goes to the run log.
RefreshOutcome RefreshLocalManifest(const std::u16string& localManifestPath,
                                    const TransferSettings& settings,
                                    const std::atomic<bool>* stop = nullptr);

// Brings the local manifest at `localManifestPath` in line with the remote manifest's MAIN entry
// (under `root`), downloading as `settings` say: current when the file is present with the
// stated CRC, already or after a download. A missing MAIN or child, or a PATH other than
// `localManifestPath`, changes nothing on disk.
RefreshOutcome ApplyMainEntry(const TiXmlElement* root, const std::u16string& localManifestPath,
                              const TransferSettings& settings);

}  // namespace lwp
