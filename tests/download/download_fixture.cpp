#include "tests/download/download_fixture.h"

#include <chrono>
#include <thread>

#include "boot/path_table.h"
#include "download/crc32.h"
#include "download/transfer.h"
#include "download/transfer_settings.h"

namespace lwp {

std::unique_ptr<PackageServer> DownloadTest::server_;

void RecordingSink::Post(uint32_t message, uint32_t wParam, int32_t lParam) {
  std::lock_guard<std::mutex> hold(lock_);
  messages_.push_back({message, wParam, lParam, {}});
}

void RecordingSink::PostText(uint32_t message, const std::u16string& text) {
  std::lock_guard<std::mutex> hold(lock_);
  messages_.push_back({message, 0, 0, text});
}

std::vector<PostedMessage> RecordingSink::Messages() const {
  std::lock_guard<std::mutex> hold(lock_);
  return messages_;
}

std::vector<PostedMessage> RecordingSink::Named(uint32_t message) const {
  std::vector<PostedMessage> named;
  for (const PostedMessage& posted : Messages()) {
    if (posted.message == message)
      named.push_back(posted);
  }
  return named;
}

void DownloadTest::SetUpTestSuite() {
  InitTransferLibrary();
  std::string error;
  server_ = PackageServer::Start(&error);
  ASSERT_TRUE(server_) << error;
  SetTransferSettings(server_->Settings());
}

void DownloadTest::TearDownTestSuite() {
  SetTransferSettings({});
  server_.reset();
  CleanupTransferLibrary();
}

DownloadTest::DownloadTest() : scoped_(machine_) {
  SimVolume c;
  c.letter = u'C';
  c.freeBytes = uint64_t{64} << 30;
  machine_.AddVolume(c);
  machine_.MakeFolders(u"C:\\WINPE");
  // As the main window letters them before any download starts.
  ResetPathTable();
  SetPathDrive(PathSlot::LocalManifestPath, u'C');
  if (server_)
    requestsBefore_ = server_->AccessLog().size();
}

DownloadTest::~DownloadTest() {
  ResetPathTable();
}

std::vector<std::string> DownloadTest::Requests(size_t atLeast) const {
  std::vector<std::string> lines;
  for (int attempt = 0; attempt < 300; ++attempt) {
    std::vector<std::string> all = server_->AccessLog();
    lines.assign(all.begin() + std::min(requestsBefore_, all.size()), all.end());
    if (lines.size() >= atLeast)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return lines;
}

::testing::AssertionResult DownloadTest::FileHolds(const std::u16string& path,
                                                   const std::string& expected) const {
  std::optional<std::string> bytes = machine_.FileBytes(path);
  if (!bytes)
    return ::testing::AssertionFailure() << "no file";
  if (*bytes == expected)
    return ::testing::AssertionSuccess();
  size_t at = 0;
  while (at < bytes->size() && at < expected.size() && (*bytes)[at] == expected[at]) ++at;
  return ::testing::AssertionFailure()
         << "the file has " << bytes->size() << " bytes, " << expected.size()
         << " expected, first difference at " << at;
}

std::string DownloadTest::Serve(const std::string& path, const std::string& bytes) const {
  server_->PutFile(path.substr(1), bytes);
  return server_->Url(path);
}

std::string PatternBytes(size_t size, uint32_t seed) {
  std::string bytes(size, '\0');
  uint32_t state = seed * 2654435761u + 1;
  for (char& b : bytes) {
    state = state * 1103515245u + 12345u;
    b = char(state >> 24);
  }
  return bytes;
}

uint32_t CrcOf(const std::string& bytes) {
  return Crc32Update(0, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace lwp
