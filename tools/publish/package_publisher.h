// Publishing a WinPE package: the tree a package server serves, with both manifests scrambled
// and every file's CRC-32 stated in them.
//
//   <out>/Brackwell/winpe/config.xml        the remote manifest (at its fixed URL path)
//   <out>/Brackwell/winpe/config.sig        the signed statement, when a signing key is given
//   <out>/<base path>/localwinpe.xml        the local manifest
//   <out>/<base path>/<file>...             the package files
//
// where <base path> is the path of the base URL. The manifests send every file to \WINPE\ on
// the machine's Windows drive.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace lwp {

struct PublishOptions {
  std::vector<std::string> files;             // the package files, in manifest order
  std::map<std::string, std::string> titles;  // file name -> title shown (UTF-8); default: name
  std::string baseUrl;      // https:// URL of the folder holding localwinpe.xml and the files
  uint32_t codePage = 936;  // the ANSI code page of the machines the package is for
  std::string outDir;       // root of the server tree
  // The statement (package/statement.h): written beside the remote manifest when a key is given.
  std::string signKey;       // the publisher's private key file (lwp-publish --new-key)
  uint64_t serial = 0;       // higher than every statement the key signed before
  int64_t issued = 0;        // Unix seconds; 0: now
  int64_t validSeconds = 0;  // from issued to expiry
};

// Writes the tree. False with the reason in `error`; nothing is left half-described (the
// manifests are written last).
bool PublishPackage(const PublishOptions& options, std::string* error);

// The plain XML text of a scrambled manifest file.
std::optional<std::string> ShowManifest(const std::string& path, std::string* error);

}  // namespace lwp
