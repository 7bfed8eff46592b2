// HTTPS with the Windows builds of libcurl and OpenSSL, through the transfer layer, against a
// local nginx whose certificate comes from a test authority. The server's coordinates come from
// the environment (scripts/test-wine.sh sets them); without them the tests are skipped.
#include <windows.h>

#include <cstdlib>

#include "download/transfer.h"
#include "download/transfer_settings.h"
#include "system/package_folder.h"
#include "win32_test_support.h"

namespace lwp::win32test {
namespace {

struct TestServer {
  std::string host;  // the name the certificate carries
  uint16_t port = 0;
  std::string caFile;  // Windows path of the test authority's PEM
  std::string Url(const std::string& path) const {
    return "https://" + host + ":" + std::to_string(port) + path;
  }
};

std::optional<TestServer> ServerFromEnvironment() {
  const char* host = std::getenv("LWP_WINE_HTTPS_HOST");
  const char* port = std::getenv("LWP_WINE_HTTPS_PORT");
  const char* ca = std::getenv("LWP_WINE_HTTPS_CA");
  if (!host || !port || !ca)
    return std::nullopt;
  return TestServer{host, uint16_t(std::atoi(port)), ca};
}

// The bytes of /package.bin as the script writes them.
std::string PackageBytes() {
  std::string bytes(300000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char((i * 31 + 7) & 0xFF);
  return bytes;
}

class Win32Https : public ::testing::Test {
 protected:
  void SetUp() override {
    auto server = ServerFromEnvironment();
    if (!server)
      GTEST_SKIP() << "no test server (run through scripts/test-wine.sh)";
    server_ = *server;
    SetPlatform(&Win32Platform());
    ASSERT_TRUE(InitTransferLibrary());
  }
  void TearDown() override {
    if (!server_.host.empty())
      CleanupTransferLibrary();
  }
  // The package host sent to the server on 127.0.0.1, and either the test authority trusted or
  // only the system's store.
  TransferSettings TestServerSettings(bool withAuthority) const {
    TransferSettings settings;
    if (withAuthority)
      settings.caFile = server_.caFile;
    settings.nativeCa = !withAuthority;
    settings.routes.push_back({server_.host, server_.port, "127.0.0.1", server_.port});
    return settings;
  }

  TestServer server_;
};

TEST_F(Win32Https, FetchesADocumentFromAServerOfTheTrustedAuthority) {
  MemoryBuffer body =
      FetchToMemory(server_.Url("/Brackwell/winpe/config.xml").c_str(), TestServerSettings(true));
  ASSERT_NE(body.data, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(body.data), body.size),
            "<config>Brackwell-WinPE</config>\n");
}

TEST_F(Win32Https, RefusesAServerItCannotVerify) {
  // Only the system's store: Wine's knows nothing of the test authority.
  MemoryBuffer body =
      FetchToMemory(server_.Url("/Brackwell/winpe/config.xml").c_str(), TestServerSettings(false));
  EXPECT_EQ(body.data, nullptr);
  EXPECT_EQ(body.size, 0u);
}

TEST_F(Win32Https, DownloadsAFileAndResumesALeftover) {
  const TransferSettings settings = TestServerSettings(true);
  ScratchFolder scratch;
  // Package files are written only into a folder that administrators alone can change.
  const std::u16string folder = scratch.File(u"WINPE");
  ASSERT_EQ(SecurePackageFolder(folder), PackageFolderOutcome::Created);
  const std::string expected = PackageBytes();

  const std::u16string whole = folder + u"\\WINPE.WIM";
  StepResult downloaded = DownloadToFile(server_.Url("/package.bin").c_str(), whole, settings);
  // Wine answers every file's owner as the Wine user (win32_test_support.h), so the package
  // folder's checks refuse the file there. Said in the output, never passed over in silence.
  if (downloaded.step() == Step::DownloadOpenFile && downloaded.code() == ERROR_CANT_ACCESS_FILE &&
      RunningUnderWine())
    GTEST_SKIP() << "Wine keeps no file owners (every file belongs to the Wine user), so the "
                    "package folder's checks refuse the downloaded file (ERROR_CANT_ACCESS_FILE); "
                    "downloads into the package folder are tested on the simulated machine";
  ASSERT_TRUE(downloaded) << "step " << int(downloaded.step()) << ", error " << downloaded.code();
  EXPECT_EQ(ReadWholeFile(whole), expected);

  // A leftover of the first 100000 bytes is completed from where it ends.
  const std::u16string partial = folder + u"\\boot.sdi";
  WriteWholeFile(partial, expected.substr(0, 100000));
  ASSERT_TRUE(DownloadToFile(server_.Url("/package.bin").c_str(), partial, settings));
  EXPECT_EQ(ReadWholeFile(partial), expected);
}

}  // namespace
}  // namespace lwp::win32test
