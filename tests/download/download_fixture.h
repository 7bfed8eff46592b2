// What the transfer, manifest and worker tests share: one package server per test program, a
// simulated machine whose Windows lives on C: with the package folder C:\WINPE, and a sink that
// records what a download tells it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "download/download_sink.h"
#include "download/transfer_settings.h"
#include "platform/sim/sim_machine.h"
#include "tests/support/package_server.h"

namespace lwp {

// One call a download made to its sink.
struct SinkCall {
  enum class Kind { File, Progress, Status, End } kind = Kind::File;
  uint64_t received = 0;
  uint64_t total = 0;
  std::u16string text;  // a file's title or a status text
  StepResult outcome;   // the end's
};

class RecordingSink : public DownloadSink {
 public:
  void File(const std::u16string& title) override;
  void Progress(uint64_t received, uint64_t total) override;
  void Status(const std::u16string& text) override;
  void End(const StepResult& outcome) override;
  std::vector<SinkCall> Calls() const;
  std::vector<SinkCall> Calls(SinkCall::Kind kind) const;
  void Clear();

 private:
  void Record(SinkCall call);

  mutable std::mutex lock_;
  std::vector<SinkCall> calls_;
};

class DownloadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();

  DownloadTest();
  void SetUp() override { ASSERT_TRUE(server_) << "the package server did not start"; }

  static PackageServer& Server() { return *server_; }
  // The requests the server has answered since this test began (or since the last
  // StartCountingRequests). nginx logs a request as it finishes it, which may be just after the
  // client has read the answer, so both first send a marker request of their own and wait for
  // its line: every request made before it is in the log by then.
  std::vector<std::string> Requests();
  void StartCountingRequests();
  // Puts bytes on the server (under its document root) and answers their URL.
  std::string Serve(const std::string& path, const std::string& bytes) const;
  // The record a download of `url` into `file` would have written on its first answer, with the
  // entity tag the server gives the file it serves at `servedPath` (as Serve was given it): a
  // leftover planted beside it is then continued.
  bool PlantResumeRecord(const std::u16string& file, const std::string& url,
                         const std::string& servedPath) const;
  // nginx's entity tag of the file it serves at `servedPath`: its modification time and its
  // length, in hex; empty when there is no such file.
  std::string EntityTagOf(const std::string& servedPath) const;
  bool Exists(const std::u16string& path) const { return machine_.FileBytes(path).has_value(); }
  // Whether the machine's file holds exactly `expected` (told by size and first difference).
  ::testing::AssertionResult FileHolds(const std::u16string& path,
                                       const std::string& expected) const;

  static std::unique_ptr<PackageServer> server_;
  SimMachine machine_;
  ScopedPlatform scoped_;
  // This test's transfer settings: trusting the server's authority and routing the package
  // host to it, as the run would; a test may change its own.
  TransferSettings transfer_;
  size_t requestsBefore_ = 0;
};

// Where the program keeps the local manifest on a machine whose Windows is on C:.
inline const std::u16string kLocalManifest = u"C:\\WINPE\\localwinpe.xml";

// Bytes that differ from position to position, so a wrong offset shows.
std::string PatternBytes(size_t size, uint32_t seed = 1);

uint32_t CrcOf(const std::string& bytes);
std::string Hex(uint32_t value);  // as the manifests write a CRC

}  // namespace lwp
