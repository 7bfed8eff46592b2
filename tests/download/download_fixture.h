// What the transfer, manifest and worker tests share: one package server per test program, a
// simulated machine whose Windows lives on C: with the package folder C:\WINPE, and a sink that
// records what a download posts.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "download/download_sink.h"
#include "platform/sim/sim_machine.h"
#include "tests/server/package_server.h"

namespace lwp {

struct PostedMessage {
  uint32_t message = 0;
  uint32_t wParam = 0;
  int32_t lParam = 0;
  std::u16string text;
};

class RecordingSink : public DownloadSink {
 public:
  void Post(uint32_t message, uint32_t wParam, int32_t lParam) override;
  void PostText(uint32_t message, const std::u16string& text) override;
  std::vector<PostedMessage> Messages() const;
  std::vector<PostedMessage> Named(uint32_t message) const;
  void Clear();

 private:
  mutable std::mutex lock_;
  std::vector<PostedMessage> messages_;
};

class DownloadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();

  DownloadTest();
  ~DownloadTest() override;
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
  bool Exists(const std::u16string& path) const { return machine_.FileBytes(path).has_value(); }
  // Whether the machine's file holds exactly `expected` (told by size and first difference).
  ::testing::AssertionResult FileHolds(const std::u16string& path,
                                       const std::string& expected) const;

  static std::unique_ptr<PackageServer> server_;
  SimMachine machine_;
  ScopedPlatform scoped_;
  size_t requestsBefore_ = 0;
};

// Bytes that differ from position to position, so a wrong offset shows.
std::string PatternBytes(size_t size, uint32_t seed = 1);

uint32_t CrcOf(const std::string& bytes);
std::string Hex(uint32_t value);  // as the manifests write a CRC

}  // namespace lwp
