// A package published on the test package server for whole-program runs: files of pattern
// bytes, the EFI boot manager files as x64 PE images (the simulated UEFI machines' firmware is
// x64), and the manifests the publisher writes for them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/package_server.h"

namespace lwp {

struct TestPackageFile {
  std::string name;   // "WINPE.WIM", "bootmgr.efi", ...
  size_t size;        // of the pattern bytes (an EFI file grows by its PE headers)
  std::string title;  // "" for the name
};

// The image, the RAM disk file and both EFI boot manager files, in those sizes.
std::vector<TestPackageFile> WinPePackageFiles(size_t image, size_t sdi, size_t efi);

// Publishes the files under /Brackwell/winpe/files with the remote manifest at its fixed URL;
// file i gets the pattern of `firstSeed + i`, so two packages with other seeds differ. Answers
// each file's bytes by name, or nothing with `error` set.
//
// The package is signed (config.sig) with the test publisher key the host runner pins, as
// `signing` says.
struct TestSigning {
  const char* key = "primary";  // "primary" or "backup" (TestKeyFile)
  uint64_t serial = 1;
  int64_t issued = 0;                 // 0: now
  int64_t validSeconds = 30 * 86400;  // from issued
};
std::optional<std::map<std::string, std::string>> PublishTestPackage(
    PackageServer& server, const std::vector<TestPackageFile>& files, uint32_t firstSeed,
    std::string* error, const TestSigning& signing = {});

// The private key file of a test publisher key ("primary" or "backup"), made by the build.
std::string TestKeyFile(const std::string& which);

}  // namespace lwp
