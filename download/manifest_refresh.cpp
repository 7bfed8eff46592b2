#include "download/manifest_refresh.h"

#include <tinyxml.h>

#include <optional>

#include "download/transfer.h"
#include "download/transfer_error_text.h"
#include "package/file_integrity.h"
#include "package/manifest.h"
#include "package/package_entry.h"
#include "platform/platform.h"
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

RefreshOutcome RefreshLocalManifest(const std::u16string& localManifestPath,
                                    const TransferSettings& settings,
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
    Sys().Sleep(200);
  }

  TiXmlDocument document;
  const TiXmlElement* root = nullptr;
  if (ParseScrambledBuffer(document, body.data, body.size))
    root = document.FirstChildElement();
  if (!root) {
    LogLine(u"remote manifest: not a manifest (it does not descramble into XML the program reads)");
    return {};
  }
  const RefreshOutcome applied = ApplyMainEntry(root, localManifestPath, settings);
  if (!applied.current)
    LogLine(u"remote manifest: its MAIN entry did not give a local manifest with its CRC");
  return applied;
}

RefreshOutcome ApplyMainEntry(const TiXmlElement* root, const std::u16string& localManifestPath,
                              const TransferSettings& settings) {
  const TiXmlElement* main = root ? root->FirstChildElement("MAIN") : nullptr;
  if (!main)
    return {};
  const char* crcText = ElementText(main, "CRC");
  const char* url = ElementText(main, "DOWNLOAD");
  const char* pathText = ElementText(main, "PATH");
  if (!crcText || !url || !pathText)
    return {};

  // The remote manifest may only ever name the local manifest: any other path is treated as
  // missing, so nothing is deleted or written there.
  std::optional<std::u16string> path = ReadPackagePath(pathText);
  if (!path || !EqualsIgnoreCase(*path, localManifestPath))
    return {};
  std::optional<uint32_t> crc = ParseHexCrc(crcText);
  if (!crc)
    return {};

  if (VerifyOrDelete(*path, *crc))
    return {.current = true};
  const StepResult downloaded = DownloadToFile(url, *path, settings);
  if (!downloaded)
    return {.noRoom = downloaded.step() == Step::DownloadNoRoom};
  return {.current = VerifyOrDelete(*path, *crc)};
}

}  // namespace lwp
