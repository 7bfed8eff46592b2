/*
 * Runs the manifest refresh against the test server and judges it by three things: the returned
 * `current`, the bytes left on the simulated disk and the requests the server logged. Each test
 * first sets up the server with Publish or Serve and the disk with PutFile, then calls
 * RefreshLocalManifest. The refresh asks for config.xml first, and its MAIN entry supplies the
 * CRC, URL and path that decide whether the local manifest is fetched as well.
 */
#include "download/manifest_refresh.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/download/published_package.h"

namespace lwp {
namespace {

// Has no leading slash, which is the form Served takes here; Serve is given a URL path, so its
// caller prepends one.
const std::string kServedLocal = "Brackwell/winpe/files/localwinpe.xml";

using ManifestRefresh = PackageTest;

TEST(RemoteManifest, UrlIsOnThePackageHost) {
  EXPECT_EQ(RemoteManifestUrl(),
            std::string("https://") + PackageServerHost() + "/Brackwell/winpe/config.xml");
}

TEST_F(ManifestRefresh, StoresTheLocalManifestAsServed) {
  Publish({{"WINPE.WIM", PatternBytes(1000)}});
  EXPECT_TRUE(RefreshLocalManifest(kLocalManifest, transfer_).current);
  EXPECT_TRUE(FileHolds(kLocalManifest, Served(kServedLocal)));
  std::vector<std::string> requests = Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0], "https GET /Brackwell/winpe/config.xml 200 -");
  EXPECT_EQ(requests[1], "https GET /Brackwell/winpe/files/localwinpe.xml 200 -");
}

TEST_F(ManifestRefresh, KeepsACurrentLocalManifestAndReplacesAStaleOne) {
  Publish({{"WINPE.WIM", PatternBytes(1000)}});
  // These are the very bytes config.xml describes, so the CRC agrees and the second request is
  // never made.
  machine_.PutFile(kLocalManifest, Served(kServedLocal));
  EXPECT_TRUE(RefreshLocalManifest(kLocalManifest, transfer_).current);
  EXPECT_EQ(Requests().size(), 1u);  // the remote manifest only

  machine_.PutFile(kLocalManifest, ScrambleManifest("<OLD/>"));
  EXPECT_TRUE(RefreshLocalManifest(kLocalManifest, transfer_).current);
  EXPECT_TRUE(FileHolds(kLocalManifest, Served(kServedLocal)));
}

TEST_F(ManifestRefresh, ADownloadWithAnotherCrcIsDeleted) {
  Publish({{"WINPE.WIM", PatternBytes(1000)}});
  // Must follow Publish: config.xml keeps the CRC of the published manifest while the body behind
  // its URL changes, so the download succeeds but its check fails.
  Serve("/" + kServedLocal, ScrambleManifest("<R>changed after publishing</R>"));
  EXPECT_FALSE(RefreshLocalManifest(kLocalManifest, transfer_).current);
  EXPECT_FALSE(Exists(kLocalManifest));
}

// Remote manifests that must leave the disk as it is: an earlier local manifest and a file at
// the place a hostile PATH names both stay untouched, and nothing but config.xml is fetched.
TEST_F(ManifestRefresh, RemoteManifestsThatChangeNothing) {
  const std::string url = "<DOWNLOAD>" + Server().Url("/files/other.xml") + "</DOWNLOAD>";
  Serve("/files/other.xml", "replacement");
  // The CRC is right for the served body, so a case that carries it cannot be refused merely
  // because of a checksum mismatch.
  const std::string crc = "<CRC>" + Hex(CrcOf("replacement")) + "</CRC>";
  struct Case {
    const char* what;
    std::string xml;
  } cases[] = {
      {"no MAIN", "<C><MAINX>" + crc + url + "<PATH>C:\\WINPE\\localwinpe.xml</PATH></MAINX></C>"},
      {"no CRC", "<C><MAIN>" + url + "<PATH>C:\\WINPE\\localwinpe.xml</PATH></MAIN></C>"},
      {"no DOWNLOAD", "<C><MAIN>" + crc + "<PATH>C:\\WINPE\\localwinpe.xml</PATH></MAIN></C>"},
      {"no PATH", "<C><MAIN>" + crc + url + "</MAIN></C>"},
      {"PATH of a system file",
       "<C><MAIN>" + crc + url + "<PATH>C:\\Windows\\System32\\hal.dll</PATH></MAIN></C>"},
      {"PATH of a package file",
       "<C><MAIN>" + crc + url + "<PATH>C:\\WINPE\\WINPE.WIM</PATH></MAIN></C>"},
      {"PATH climbing out",
       "<C><MAIN>" + crc + url +
           "<PATH>C:\\WINPE\\..\\Windows\\System32\\hal.dll</PATH></MAIN></C>"},
      {"no root", "<?xml version=\"1.0\"?><!-- nothing -->"},
  };
  const std::string old = ScrambleManifest("<OLD/>");
  for (const Case& c : cases) {
    // All three files are put back on every pass, so damage done by one case cannot hide or cause
    // a failure in the next.
    machine_.PutFile(kLocalManifest, old);
    machine_.PutFile(u"C:\\Windows\\System32\\hal.dll", "hal");
    machine_.PutFile(u"C:\\WINPE\\WINPE.WIM", "wim");
    Serve("/Brackwell/winpe/config.xml", ScrambleManifest(c.xml));
    StartCountingRequests();
    EXPECT_FALSE(RefreshLocalManifest(kLocalManifest, transfer_).current) << c.what;
    EXPECT_TRUE(FileHolds(kLocalManifest, old)) << c.what;
    EXPECT_TRUE(FileHolds(u"C:\\Windows\\System32\\hal.dll", "hal")) << c.what;
    EXPECT_TRUE(FileHolds(u"C:\\WINPE\\WINPE.WIM", "wim")) << c.what;
    EXPECT_EQ(Requests().size(), 1u) << c.what;
  }
}

// A server without the remote manifest (404) ends the task without another attempt: asking
// again would get the same answer.
TEST_F(ManifestRefresh, AMissingManifestEndsTheTask) {
  Publish({{"WINPE.WIM", "x"}});
  // Only config.xml goes; the local manifest is still served, so a single logged request also
  // shows that it was not asked for.
  std::filesystem::remove(std::filesystem::path(Server().DocumentRoot()) / "Brackwell" / "winpe" /
                          "config.xml");
  machine_.PutFile(kLocalManifest, "earlier");
  EXPECT_FALSE(RefreshLocalManifest(kLocalManifest, transfer_).current);
  EXPECT_TRUE(FileHolds(kLocalManifest, "earlier"));
  std::vector<std::string> requests = Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0], "https GET /Brackwell/winpe/config.xml 404 -");
  EXPECT_TRUE(machine_.Sleeps().empty());
}

// While the server cannot be reached the task tries again every 200 ms and touches nothing;
// it ends only when asked to (the program's exit, here the test).
TEST_F(ManifestRefresh, KeepsTryingWhileTheServerIsUnreachable) {
  machine_.PutFile(kLocalManifest, "earlier");
  // Only this copy of the settings is altered: port 443 leads to a closed port while the server
  // keeps running, so its empty log shows that no attempt reached it.
  TransferSettings unreachable = Server().Settings();
  for (HostRoute& route : unreachable.routes) {
    if (route.port == 443)
      route.toPort = Server().ClosedPort();
  }

  std::atomic<bool> stop{false};
  // Starts as true so that the false expected below can only come from the refresh.
  bool result = true;
  std::thread task(
      [&] { result = RefreshLocalManifest(kLocalManifest, unreachable, &stop).current; });
  // Gives up after about 10 seconds (2000 waits of 5 ms), so a refresh that never retries fails
  // the count below instead of hanging the test.
  for (int i = 0; i < 2000 && machine_.Sleeps().size() < 5; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Has to come before the join, which would otherwise wait forever on a task that keeps retrying;
  // `result` is read only after the join.
  stop = true;
  task.join();

  std::vector<uint32_t> sleeps = machine_.Sleeps();
  EXPECT_GE(sleeps.size(), 5u);
  for (uint32_t milliseconds : sleeps) EXPECT_EQ(milliseconds, 200u);
  EXPECT_FALSE(result);
  EXPECT_TRUE(FileHolds(kLocalManifest, "earlier"));
  EXPECT_TRUE(Requests().empty());
}

}  // namespace
}  // namespace lwp
