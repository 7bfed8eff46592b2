/*
 * Makes up files of patterned bytes, publishes them as a signed package into a test server's
 * document root, and answers the same bytes by file name so that a test can compare them with what
 * it downloads. The files pass through a staging folder that lasts only for the call.
 */
#include "tests/support/publish/test_package.h"

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "tests/support/pe_image_bytes.h"
#include "tests/support/test_bytes.h"
#include "tools/publish/package_publisher.h"

namespace lwp {

namespace fs = std::filesystem;

std::vector<TestPackageFile> WinPePackageFiles(size_t image, size_t sdi, size_t efi) {
  return {{"WINPE.WIM", image, ""},
          {"BOOT.SDI", sdi, ""},
          {"bootmgr.efi", efi, ""},
          {"bootmgfw.efi", efi, ""}};
}

std::optional<std::map<std::string, std::string>> PublishTestPackage(
    PackageServer& server, const std::vector<TestPackageFile>& files, uint32_t firstSeed,
    std::string* error, const TestSigning& signing) {
  // The publisher reads files from disk: each call stages them in a folder of its own.
  static std::atomic<int> staged{0};
  // The process id keeps test programs running at once apart, and the counter keeps the calls
  // within one apart.
  const fs::path stage =
      fs::temp_directory_path() /
      ("lwp-test-package-" + std::to_string(getpid()) + "-" + std::to_string(++staged));
  fs::create_directories(stage);
  std::map<std::string, std::string> package;
  PublishOptions publish;
  uint32_t seed = firstSeed;
  for (const TestPackageFile& file : files) {
    // The seed goes up by one per file: with a firstSeed of 7, three files use 7, 8 and 9.
    std::string bytes = Pattern(file.size, seed++);
    // The header goes in front of the pattern, so an .efi file is 152 bytes (0x80 + 24) longer
    // than its size asks for.
    if (file.name.ends_with(".efi"))
      bytes = PeImageBytes(kPeMachineAmd64, bytes);
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // publisher reads it.
    std::ofstream((stage / file.name).string(), std::ios::binary) << bytes;
    publish.files.push_back((stage / file.name).string());
    if (!file.title.empty())
      publish.titles[file.name] = file.title;
    package[file.name] = bytes;
  }
  publish.baseUrl = server.Url("/Brackwell/winpe/files");
  publish.outDir = server.DocumentRoot();
  publish.signKey = TestKeyFile(signing.key);
  publish.serial = signing.serial;
  publish.issued = signing.issued;
  publish.validSeconds = signing.validSeconds;
  const bool published = PublishPackage(publish, error);
  std::error_code ignored;
  // Runs whether or not publishing worked, so a failure leaves no staged files behind.
  fs::remove_all(stage, ignored);
  if (!published)
    return std::nullopt;
  return package;
}

std::string TestKeyFile(const std::string& which) {
  return std::string(LWP_TEST_KEYS_DIR) + "/" + which + "/publisher.key";
}

}  // namespace lwp
