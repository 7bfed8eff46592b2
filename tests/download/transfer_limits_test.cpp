// How far a transfer may go: package files only up to the drive's free space less the reserve,
// manifests only up to their cap, a trickling server only for the low-speed window, and any
// file transfer only until it is told to stop.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "download/manifest_refresh.h"
#include "download/transfer.h"
#include "download/transfer_settings.h"
#include "system/package_folder.h"
#include "system/run_log.h"
#include "tests/download/download_fixture.h"

namespace lwp {
namespace {

const std::u16string kTarget = u"C:\\WINPE\\file.bin";
constexpr int kCurlFileSizeExceeded = 63;
constexpr int kCurlTimedOut = 28;

class TransferLimits : public DownloadTest {
 protected:
  // C: is the fixture's first volume; files written later take from what is set here.
  void SetRoom(uint64_t bytesAboveReserve) {
    machine_.SetFreeBytes(0, kReservedFreeBytes + bytesAboveReserve);
  }
  // A file of `size` bytes that takes no room on the server's disk (all zeros).
  std::string ServeSparse(const std::string& name, uint64_t size) const {
    std::filesystem::path path = std::filesystem::path(Server().DocumentRoot()) / name;
    { std::ofstream create(path); }
    std::filesystem::resize_file(path, size);
    return Server().Url("/" + name);
  }
  size_t FileSize(const std::u16string& path) const {
    std::optional<std::string> bytes = machine_.FileBytes(path);
    return bytes ? bytes->size() : 0;
  }
};

// Every way a body can be larger than the room, each refused at the limit and never past it.
TEST_F(TransferLimits, ABodyPastTheRoomFailsAtTheLimit) {
  std::string content = PatternBytes(300000);
  for (char& c : content) c = char('a' + uint8_t(c) % 26);  // text: served chunked as it is
  std::string url = Serve("/files/big.txt", content);
  const std::string chunked = Server().Url("/chunked/files/big.txt");
  const std::string endless = ServeSparse("endless.bin", uint64_t{1} << 40);  // 1 TiB
  const std::string endlessChunked = Server().Url("/chunked/endless.bin");
  struct Case {
    const char* what;
    std::string url;
    StepResult expected;
    size_t kept;          // what the progress download keeps
    std::u16string told;  // how the run log tells the sizes
  } cases[] = {
      {"announced length past the room", url,
       StepResult::TransferError(Step::DownloadNoRoom, kCurlFileSizeExceeded), 0,
       u"0 bytes of the file there, the server announces 300000 more: 300000 bytes needed"},
      {"no length, body past the room", chunked, StepResult::Failed(Step::DownloadNoRoom), 100000,
       u"0 bytes of the file there, the body went past the 100000 bytes of room"},
      {"an announced terabyte", endless,
       StepResult::TransferError(Step::DownloadNoRoom, kCurlFileSizeExceeded), 0,
       u"the server announces 1099511627776 more"},
      {"endless body without a length", endlessChunked, StepResult::Failed(Step::DownloadNoRoom),
       100000, u"the body went past the 100000 bytes of room"},
  };
  const std::u16string free = u"on C:\\: 1073841824 bytes free, 1073741824 of them kept free";
  auto logged = [](const std::u16string& part) {
    for (const std::u16string& line : PendingRunLogLines())
      if (line.find(part) != line.npos)
        return true;
    return false;
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(DeletePackageFile(kTarget));
    SetRoom(100000);
    ResetRunLog();
    EXPECT_EQ(DownloadToFile(c.url.c_str(), kTarget, transfer_), c.expected) << c.what;
    EXPECT_FALSE(Exists(kTarget)) << c.what;
    EXPECT_TRUE(logged(free)) << c.what;
    EXPECT_TRUE(logged(c.told)) << c.what;

    SetRoom(100000);
    EXPECT_EQ(DownloadToFileWithProgress(c.url.c_str(), kTarget, transfer_, nullptr), c.expected)
        << c.what;
    // Never a byte past the limit; without a length, everything up to it.
    EXPECT_LE(FileSize(kTarget), 100000u) << c.what;
    if (c.kept)
      EXPECT_GT(FileSize(kTarget), 50000u) << c.what;
    else
      EXPECT_EQ(FileSize(kTarget), 0u) << c.what;
  }
  ResetRunLog();
}

// The room is the free space less the reserve, with the leftover a resume continues already
// counted: a body that exactly fills it arrives, one byte more does not start.
TEST_F(TransferLimits, ExactlyTheRoomIsEnough) {
  std::string content = PatternBytes(200000);
  std::string url = Serve("/files/exact.bin", content);
  SetRoom(200000);
  EXPECT_TRUE(DownloadToFile(url.c_str(), kTarget, transfer_));
  EXPECT_TRUE(FileHolds(kTarget, content));

  ASSERT_TRUE(DeletePackageFile(kTarget));
  machine_.PutFile(kTarget, content.substr(0, 150000));
  ASSERT_TRUE(PlantResumeRecord(kTarget, url, "/files/exact.bin"));
  SetRoom(50000);  // the leftover's bytes are no longer free
  EXPECT_TRUE(DownloadToFileWithProgress(url.c_str(), kTarget, transfer_, nullptr));
  EXPECT_TRUE(FileHolds(kTarget, content));

  machine_.PutFile(kTarget, content.substr(0, 150000));
  ASSERT_TRUE(PlantResumeRecord(kTarget, url, "/files/exact.bin"));
  SetRoom(49999);
  EXPECT_EQ(DownloadToFileWithProgress(url.c_str(), kTarget, transfer_, nullptr),
            StepResult::TransferError(Step::DownloadNoRoom, kCurlFileSizeExceeded));
  EXPECT_TRUE(FileHolds(kTarget, content.substr(0, 150000)));
}

// No room at all, or free space that cannot be told: refused before any request.
TEST_F(TransferLimits, NoRoomFailsBeforeAnyRequest) {
  std::string url = Serve("/files/a.bin", "abc");
  machine_.SetFreeBytes(0, kReservedFreeBytes);
  EXPECT_EQ(DownloadToFile(url.c_str(), kTarget, transfer_),
            StepResult::Failed(Step::DownloadNoRoom));
  EXPECT_FALSE(Exists(kTarget));

  machine_.SetFreeBytes(0, uint64_t{64} << 30);
  machine_.FailNthCall("GetDiskFreeSpaceEx", 1, win::ERROR_ACCESS_DENIED_);
  EXPECT_EQ(DownloadToFileWithProgress(url.c_str(), kTarget, transfer_, nullptr),
            StepResult::WindowsError(Step::DownloadFreeSpace, win::ERROR_ACCESS_DENIED_));
  machine_.FailNthCall("", 0, 0);
  EXPECT_TRUE(Requests().empty());
}

TEST_F(TransferLimits, AManifestPastItsCapIsRefused) {
  const std::string atCap(kMaxFetchBytes, 'm');
  Serve("/doc/at-cap.txt", atCap);
  Serve("/doc/past-cap.txt", atCap + "m");
  struct Case {
    const char* what;
    std::string url;
    StepResult expected;
  } cases[] = {
      {"announced length past the cap", Server().Url("/doc/past-cap.txt"),
       StepResult::TransferError(Step::DownloadTooLarge, kCurlFileSizeExceeded)},
      {"no length, body past the cap", Server().Url("/chunked/doc/past-cap.txt"),
       StepResult::Failed(Step::DownloadTooLarge)},
      {"an endless body", ServeSparse("endless-manifest.bin", uint64_t{1} << 40),
       StepResult::TransferError(Step::DownloadTooLarge, kCurlFileSizeExceeded)},
  };
  for (const Case& c : cases) {
    StepResult failure;
    MemoryBuffer body = FetchToMemory(c.url.c_str(), transfer_, &failure);
    EXPECT_EQ(body.data, nullptr) << c.what;
    EXPECT_EQ(failure, c.expected) << c.what;
  }
  StepResult failure = StepResult::Failed(Step::DownloadStart);
  EXPECT_EQ(
      FetchToMemory(Server().Url("/chunked/doc/at-cap.txt").c_str(), transfer_, &failure).size,
      kMaxFetchBytes);
  EXPECT_TRUE(failure);
}

// The start-up task gives an oversize remote manifest up at once, and the log says why.
TEST_F(TransferLimits, TheStartupTaskGivesAnOversizeManifestUp) {
  ResetRunLog();
  Serve("/Brackwell/winpe/config.xml", std::string(kMaxFetchBytes + 1, 'm'));
  EXPECT_FALSE(RefreshLocalManifest(kLocalManifest, transfer_).current);
  EXPECT_EQ(Requests().size(), 1u);
  EXPECT_TRUE(machine_.Sleeps().empty());
  std::vector<std::u16string> lines = PendingRunLogLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(u"remote manifest: download: too large"), std::u16string::npos);
  ResetRunLog();
}

// A server that sends but trickles fails after the low-speed window, the file kept to resume.
TEST_F(TransferLimits, ATricklingServerFailsAfterTheLowSpeedWindow) {
  std::string content = PatternBytes(100000);
  Serve("/files/slow.bin", content);
  transfer_.lowSpeedBytes = 1024;
  transfer_.lowSpeedSeconds = 1;
  StepResult result = DownloadToFileWithProgress(Server().Url("/trickle/files/slow.bin").c_str(),
                                                 kTarget, transfer_, nullptr);
  EXPECT_EQ(result, StepResult::TransferError(Step::DownloadTransfer, kCurlTimedOut));
  std::optional<std::string> kept = machine_.FileBytes(kTarget);
  ASSERT_TRUE(kept);
  EXPECT_LT(kept->size(), content.size());
  EXPECT_EQ(*kept, content.substr(0, kept->size()));
}

// A listener that takes the connection and never answers: the transfer sits in the TLS
// handshake with no byte arriving, and still ends soon after the stop.
class Silent {
 public:
  Silent() {
    sock_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (sock_ >= 0 && bind(sock_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        listen(sock_, 8) == 0 &&
        getsockname(sock_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
      port_ = ntohs(address.sin_port);
  }
  ~Silent() {
    if (sock_ >= 0)
      close(sock_);
  }
  uint16_t Port() const { return port_; }

 private:
  int sock_ = -1;
  uint16_t port_ = 0;
};

TEST_F(TransferLimits, AStopEndsTheTransferAndKeepsTheFile) {
  std::string content = PatternBytes(100000);
  Serve("/files/slow.bin", content);
  Silent silent;
  ASSERT_NE(silent.Port(), 0);
  transfer_.routes.push_back({Server().Host(), 7443, "127.0.0.1", silent.Port()});
  struct Case {
    const char* what;
    std::string url;
  } cases[] = {
      {"bytes trickling in", Server().Url("/trickle/files/slow.bin")},
      {"nothing arriving", "https://" + Server().Host() + ":7443/files/slow.bin"},
  };
  for (const Case& c : cases) {
    machine_.PutFile(kTarget, content.substr(0, 1000));
    ASSERT_TRUE(PlantResumeRecord(kTarget, c.url, "/files/slow.bin"));
    std::atomic<bool> stop{false};
    RecordingSink sink;
    StepResult result;
    std::thread transfer([&] {
      result = DownloadToFileWithProgress(c.url.c_str(), kTarget, transfer_, &sink, &stop);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto stopped = std::chrono::steady_clock::now();
    stop = true;
    transfer.join();
    // Well inside the default low-speed window of a minute: the stop, not the line, ended it.
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(5)) << c.what;
    EXPECT_EQ(result, StepResult::Failed(Step::DownloadStopped)) << c.what;
    std::optional<std::string> kept = machine_.FileBytes(kTarget);
    ASSERT_TRUE(kept) << c.what;
    EXPECT_GE(kept->size(), 1000u) << c.what;
    EXPECT_EQ(*kept, content.substr(0, kept->size())) << c.what;
  }
}

TEST(StopRelay, AStopAbortsWhateverTheCounts) {
  std::atomic<bool> stop{false};
  ProgressRelay relay{nullptr, &stop};
  EXPECT_EQ(RelayProgress(&relay, 0, 0, 0, 0), 0);
  stop = true;
  EXPECT_NE(RelayProgress(&relay, 0, 0, 0, 0), 0);
  EXPECT_NE(RelayProgress(&relay, 100, 50, 0, 0), 0);
}

}  // namespace
}  // namespace lwp
