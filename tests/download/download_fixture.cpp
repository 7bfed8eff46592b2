/*
 * Runs downloads against a real local server while the files they write land on a simulated
 * machine. The server is started once for a suite and shared by its tests; each test gets its own
 * machine, transfer settings and starting point in the server's log. Requests are counted by
 * bracketing them between two marker requests and returning the log lines in between. The
 * remaining helpers put files on the server, plant the record that lets a leftover be continued,
 * and produce repeatable test bytes with their checksums.
 */
#include "tests/download/download_fixture.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include <sys/stat.h>

#include "download/resume_record.h"
#include "download/transfer.h"
#include "package/crc32.h"
#include "system/package_folder.h"

namespace lwp {

std::unique_ptr<PackageServer> DownloadTest::server_;

void RecordingSink::File(const std::u16string& title) {
  Record({.kind = SinkCall::Kind::File, .text = title});
}

void RecordingSink::Progress(uint64_t received, uint64_t total) {
  Record({.kind = SinkCall::Kind::Progress, .received = received, .total = total});
}

void RecordingSink::Status(const std::u16string& text) {
  Record({.kind = SinkCall::Kind::Status, .text = text});
}

void RecordingSink::End(const StepResult& outcome) {
  Record({.kind = SinkCall::Kind::End, .outcome = outcome});
}

// Every callback ends up here, so the lock is taken in one place and a test may read the calls
// while another thread is still adding to them.
void RecordingSink::Record(SinkCall call) {
  std::lock_guard<std::mutex> hold(lock_);
  calls_.push_back(std::move(call));
}

std::vector<SinkCall> RecordingSink::Calls() const {
  std::lock_guard<std::mutex> hold(lock_);
  return calls_;
}

// Filters the copy that the other overload returns and takes no lock itself: the mutex is not
// recursive, so holding it here would deadlock.
std::vector<SinkCall> RecordingSink::Calls(SinkCall::Kind kind) const {
  std::vector<SinkCall> named;
  for (const SinkCall& call : Calls()) {
    if (call.kind == kind)
      named.push_back(call);
  }
  return named;
}

void RecordingSink::Clear() {
  std::lock_guard<std::mutex> hold(lock_);
  calls_.clear();
}

void DownloadTest::SetUpTestSuite() {
  InitTransferLibrary();
  std::string error;
  server_ = PackageServer::Start(&error);
  ASSERT_TRUE(server_) << error;
}

void DownloadTest::TearDownTestSuite() {
  // Undoes the set-up in reverse order.
  server_.reset();
  CleanupTransferLibrary();
}

DownloadTest::DownloadTest() : scoped_(machine_) {
  SimVolume c;
  c.letter = u'C';
  // 64 GiB. The 64-bit type is needed because 64 << 30 is 2^36, too large for a 32-bit int.
  c.freeBytes = uint64_t{64} << 30;
  machine_.AddVolume(c);
  // As the program makes it at start-up: package files are only ever opened in such a folder.
  EXPECT_TRUE(machine_.files().CreateDirectoryWithSecurity(u"C:\\WINPE", PackageFolderSecurity()));
  // The constructor runs before SetUp, which is where a missing server fails the test, so the
  // pointer may still be null here.
  if (server_) {
    transfer_ = server_->Settings();
    StartCountingRequests();
  }
}

namespace {

// Sends a marker request and waits for its line in the server's log; answers the position of
// that line (the log's size when it never appears).
int markers = 0;  // one server per test program, so markers are counted per program

size_t SyncWithLog(PackageServer& server, int marker, std::vector<std::string>* log) {
  const std::string path = "/marker/" + std::to_string(marker);
  FetchToMemory(server.Url(path).c_str(), server.Settings());
  // The spaces on both sides keep /marker/1 from matching the line of /marker/12.
  const std::string needle = " " + path + " ";
  // Waits about ten seconds at most: 1000 tries, 10 ms apart.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    *log = server.AccessLog();
    for (size_t i = 0; i < log->size(); ++i) {
      if ((*log)[i].find(needle) != std::string::npos)
        return i;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ADD_FAILURE() << "the marker request " << path << " never reached the server's log";
  return log->size();
}

}  // namespace

void DownloadTest::StartCountingRequests() {
  std::vector<std::string> log;
  // One past the marker's own line. With the marker at index 4, counting starts at 5.
  requestsBefore_ = SyncWithLog(*server_, ++markers, &log) + 1;
}

std::vector<std::string> DownloadTest::Requests() {
  std::vector<std::string> log;
  size_t end = SyncWithLog(*server_, ++markers, &log);
  // Also covers a marker that never showed up, where the start can lie past the end of the log and
  // the range would be invalid.
  if (requestsBefore_ >= end)
    return {};
  return std::vector<std::string>(log.begin() + requestsBefore_, log.begin() + end);
}

::testing::AssertionResult DownloadTest::FileHolds(const std::u16string& path,
                                                   const std::string& expected) const {
  std::optional<std::string> bytes = machine_.FileBytes(path);
  if (!bytes)
    return ::testing::AssertionFailure() << "no file";
  if (*bytes == expected)
    return ::testing::AssertionSuccess();
  // If one text is the beginning of the other, this stops at the length of the shorter one.
  size_t at = 0;
  while (at < bytes->size() && at < expected.size() && (*bytes)[at] == expected[at]) ++at;
  return ::testing::AssertionFailure()
         << "the file has " << bytes->size() << " bytes, " << expected.size()
         << " expected, first difference at " << at;
}

std::string DownloadTest::Serve(const std::string& path, const std::string& bytes) const {
  // The path starts with a slash, which the URL needs and the name under the document root does
  // not.
  server_->PutFile(path.substr(1), bytes);
  return server_->Url(path);
}

std::string DownloadTest::EntityTagOf(const std::string& servedPath) const {
  struct stat info {};
  if (stat((server_->DocumentRoot() + servedPath).c_str(), &info) != 0)
    return {};
  char tag[64];
  // The quotes are part of the tag. A file of 256 bytes gives a tag ending in -100.
  std::snprintf(tag, sizeof tag, "\"%llx-%llx\"", (unsigned long long)info.st_mtime,
                (unsigned long long)info.st_size);
  return tag;
}

bool DownloadTest::PlantResumeRecord(const std::u16string& file, const std::string& url,
                                     const std::string& servedPath) const {
  const std::string tag = EntityTagOf(servedPath);
  return !tag.empty() && WriteResumeRecord(file, {url, tag});
}

std::string PatternBytes(size_t size, uint32_t seed) {
  std::string bytes(size, '\0');
  uint32_t state = seed * 2654435761u + 1;
  for (char& b : bytes) {
    state = state * 1103515245u + 12345u;
    // Takes the top byte, because the low bits of such a generator repeat after a short period.
    b = char(state >> 24);
  }
  return bytes;
}

std::string Hex(uint32_t value) {
  char text[16];
  // Eight upper-case digits with leading zeros: 0x1A2B becomes 00001A2B.
  std::snprintf(text, sizeof text, "%08X", value);
  return text;
}

uint32_t CrcOf(const std::string& bytes) {
  return Crc32Update(0, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace lwp
