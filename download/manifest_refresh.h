// The start-up task that keeps the local manifest current: it fetches the remote manifest from
// the package server until one arrives, and makes sure the local manifest it names is on disk
// with the CRC-32 it states.
#pragma once

#include <atomic>
#include <string>

class TiXmlElement;

namespace lwp {

// The package server's host name, fixed when the program is built.
const char* PackageServerHost();

// "https://" + PackageServerHost() + "/Brackwell/winpe/config.xml"
std::string RemoteManifestUrl();

// The body of the start-up task thread. Fetches the remote manifest, trying again 200 ms after
// every failure for as long as `stop` stays false (it may be null: then for as long as the
// process runs), then applies its MAIN entry. A manifest larger than kMaxFetchBytes ends the
// task at once. Each new kind of failure goes to the run log. The result only tells tests what
// happened.
bool RefreshLocalManifest(const std::atomic<bool>* stop = nullptr);

// Whether the last download of the local manifest failed for room on its drive: the package
// then does not fit either, and the install says so rather than that the download failed.
bool LocalManifestHadNoRoom();

// Brings the local manifest in line with the remote manifest's MAIN entry (under `root`): true
// when the file is present with the stated CRC, already or after a download. A missing MAIN or
// child, or a PATH that is not the program's local manifest path, changes nothing on disk.
bool ApplyMainEntry(const TiXmlElement* root);

}  // namespace lwp
