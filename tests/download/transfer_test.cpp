#include "download/transfer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "download/resume_record.h"
#include "platform/files.h"
#include "system/run_log.h"
#include "tests/download/download_fixture.h"

namespace lwp {
namespace {

const std::u16string kTarget = u"C:\\WINPE\\file.bin";

std::string BodyOf(const MemoryBuffer& buffer) {
  return buffer.data ? std::string(reinterpret_cast<const char*>(buffer.data), buffer.size) : "";
}

using Transfer = DownloadTest;

TEST_F(Transfer, FetchToMemoryAnswersTheBodyOrNothing) {
  std::string content = PatternBytes(70000);
  std::string url = Serve("/doc/manifest.bin", content);
  Serve("/doc/empty.bin", "");

  MemoryBuffer body = FetchToMemory(url.c_str(), transfer_);
  EXPECT_EQ(BodyOf(body), content);

  // An error status brings back nothing, whatever page came with it, and says which status.
  StepResult failure;
  MemoryBuffer notFound =
      FetchToMemory(Server().Url("/doc/missing.bin").c_str(), transfer_, &failure);
  EXPECT_EQ(notFound.data, nullptr);
  EXPECT_EQ(failure, StepResult::HttpStatusError(Step::DownloadStatus, 404));

  // An empty body counts as nothing arrived.
  MemoryBuffer empty = FetchToMemory(Server().Url("/doc/empty.bin").c_str(), transfer_);
  EXPECT_EQ(empty.data, nullptr);
  EXPECT_EQ(empty.size, 0u);

  EXPECT_EQ(FetchToMemory(nullptr, transfer_).size, 0u);
}

// Only HTTPS with a certificate for the host is accepted, redirects included; each of these
// fails without a byte of the document.
TEST_F(Transfer, RefusesEverythingButVerifiedHttps) {
  Serve("/doc/a.txt", "content");
  const std::string host = Server().Host();
  struct Case {
    const char* what;
    std::string url;
  } cases[] = {
      {"plain http", "http://" + host + "/doc/a.txt"},
      {"redirect to plain http", Server().Url("/to-http/doc/a.txt")},
      {"certificate for another host", "https://" + host + ":8443/doc/a.txt"},
      {"nothing listening", "https://" + host + ":1443/doc/a.txt"},
      {"redirect loop", Server().Url("/loop/a")},
      {"other scheme", "ftp://" + host + "/doc/a.txt"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FetchToMemory(c.url.c_str(), transfer_).size, 0u) << c.what;
    EXPECT_FALSE(DownloadToFile(c.url.c_str(), kTarget, transfer_)) << c.what;
    EXPECT_FALSE(Exists(kTarget)) << c.what;
  }
  // The plain HTTP listener exists but was never asked: the refusals came before any request.
  std::vector<std::string> requests = Requests();
  for (const std::string& line : requests) EXPECT_NE(line.rfind("http ", 0), 0u) << line;
  // The loop ended after the redirect limit instead of running for ever.
  size_t loopRequests = 0;
  for (const std::string& line : requests)
    loopRequests += line.find(" /loop/") != std::string::npos;
  EXPECT_EQ(loopRequests, 2 * (kMaxRedirects + 1));
}

// A failed download names its step and carries the error behind it.
TEST_F(Transfer, AFailureNamesItsStepAndError) {
  std::string url = Serve("/files/a.bin", "abc");
  machine_.PutFile(u"C:\\WINPE\\held.bin", "held");
  Result<std::unique_ptr<Handle>> held =
      machine_.files().CreateFile(u"C:\\WINPE\\held.bin", win::GENERIC_READ_, win::FILE_SHARE_READ_,
                                  win::OPEN_EXISTING_, win::FILE_ATTRIBUTE_NORMAL_);
  ASSERT_TRUE(held);
  struct Case {
    const char* what;
    std::string url;
    std::u16string path;
    StepResult expected;
  } cases[] = {
      {.what = "plain http",
       .url = "http://" + Server().Host() + "/files/a.bin",
       .path = kTarget,
       .expected = StepResult::Failed(Step::DownloadUrl)},
      {.what = "no folder",
       .url = url,
       .path = u"C:\\NOFOLDER\\a.bin",
       // The package folder's own check finds no folder to hold open.
       .expected = StepResult::WindowsError(Step::DownloadOpenFile, win::ERROR_FILE_NOT_FOUND_)},
      {.what = "held without write sharing",
       .url = url,
       .path = u"C:\\WINPE\\held.bin",
       .expected = StepResult::WindowsError(Step::DownloadOpenFile, win::ERROR_SHARING_VIOLATION_)},
      {.what = "nothing listening",
       .url = "https://" + Server().Host() + ":1443/files/a.bin",
       .path = kTarget,
       .expected = StepResult::TransferError(Step::DownloadTransfer, 7)},  // CURLE_COULDNT_CONNECT
  };
  for (const Case& c : cases) {
    StepResult result = DownloadToFile(c.url.c_str(), c.path, transfer_);
    EXPECT_EQ(result.step(), c.expected.step()) << c.what;
    EXPECT_EQ(result.source(), c.expected.source()) << c.what;
    EXPECT_EQ(result.code(), c.expected.code()) << c.what;
  }
}

TEST_F(Transfer, FollowsARedirectChain) {
  std::string content = PatternBytes(5000);
  Serve("/chain/file.bin", content);
  EXPECT_TRUE(DownloadToFile(Server().Url("/hop1/chain/file.bin").c_str(), kTarget, transfer_));
  EXPECT_TRUE(FileHolds(kTarget, content));
}

TEST_F(Transfer, DownloadToFileWritesOrDeletes) {
  std::string content = PatternBytes(300000);
  std::string url = Serve("/files/whole.bin", content);

  EXPECT_TRUE(DownloadToFile(url.c_str(), kTarget, transfer_));
  EXPECT_TRUE(FileHolds(kTarget, content));

  // A cut connection fails the transfer and takes the partial file with it.
  std::string cut = "https://" + Server().Host() + ":9443/files/whole.bin";
  EXPECT_FALSE(DownloadToFile(cut.c_str(), u"C:\\WINPE\\cut.bin", transfer_));
  EXPECT_FALSE(Exists(u"C:\\WINPE\\cut.bin"));
}

// The run log keeps the server's status for each file, with the transfer's end.
TEST_F(Transfer, EachFileTransferLogsTheServersStatus) {
  ResetRunLog();
  std::string content = PatternBytes(1000);
  std::string url = Serve("/files/logged.bin", content);
  EXPECT_TRUE(DownloadToFile(url.c_str(), kTarget, transfer_));
  std::string missing = url.substr(0, url.find("/files/")) + "/files/absent.bin";
  EXPECT_EQ(DownloadToFile(missing.c_str(), u"C:\\WINPE\\absent.bin", transfer_),
            StepResult::HttpStatusError(Step::DownloadStatus, 404));
  std::string cut = "https://" + Server().Host() + ":9443/files/logged.bin";
  EXPECT_FALSE(DownloadToFile(cut.c_str(), u"C:\\WINPE\\cut.bin", transfer_));

  std::vector<std::string> lines;
  for (const std::u16string& line : PendingRunLogLines())
    lines.emplace_back(line.begin(), line.end());  // ASCII: URLs and libcurl's words
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find("/files/logged.bin: HTTP 200, file at 1000 bytes"), std::string::npos)
      << lines[0];
  EXPECT_NE(lines[1].find("/files/absent.bin: HTTP 404"), std::string::npos) << lines[1];
  // A cut body: the status the server gave and libcurl's own words for the end.
  EXPECT_NE(lines[2].find(":9443/files/logged.bin: HTTP 200, file at "), std::string::npos)
      << lines[2];
  EXPECT_NE(lines[2].find(" bytes, no proxy, Transferred a partial file"), std::string::npos)
      << lines[2];
  ResetRunLog();
}

TEST_F(Transfer, AMissingFolderOrAHeldFileFailsBeforeAnyRequest) {
  std::string url = Serve("/files/a.bin", "abc");
  EXPECT_FALSE(DownloadToFile(url.c_str(), u"C:\\NOFOLDER\\a.bin", transfer_));
  EXPECT_FALSE(DownloadToFileWithProgress(url.c_str(), u"C:\\NOFOLDER\\a.bin", transfer_, nullptr));

  // Another program holds the target open for reading only, so no write sharing: neither
  // download may open it, and DownloadToFile must not delete what it never opened.
  machine_.PutFile(kTarget, "held");
  Result<std::unique_ptr<Handle>> held =
      machine_.files().CreateFile(kTarget, win::GENERIC_READ_, win::FILE_SHARE_READ_,
                                  win::OPEN_EXISTING_, win::FILE_ATTRIBUTE_NORMAL_);
  ASSERT_TRUE(held);
  EXPECT_FALSE(DownloadToFile(url.c_str(), kTarget, transfer_));
  EXPECT_FALSE(DownloadToFileWithProgress(url.c_str(), kTarget, transfer_, nullptr));
  held->reset();
  EXPECT_TRUE(FileHolds(kTarget, "held"));
  EXPECT_TRUE(Requests().empty());
}

// The progress download shares writing, so another writer that shares reading and writing may
// hold the file meanwhile; DownloadToFile shares nothing.
TEST_F(Transfer, SharingOfEachDownload) {
  std::string content = PatternBytes(1000);
  std::string url = Serve("/files/shared.bin", content);
  machine_.PutFile(kTarget, "");
  Result<std::unique_ptr<Handle>> writer = machine_.files().CreateFile(
      kTarget, win::GENERIC_WRITE_, win::FILE_SHARE_READ_ | win::FILE_SHARE_WRITE_,
      win::OPEN_EXISTING_, win::FILE_ATTRIBUTE_NORMAL_);
  ASSERT_TRUE(writer);
  EXPECT_FALSE(DownloadToFile(url.c_str(), kTarget, transfer_));
  EXPECT_TRUE(DownloadToFileWithProgress(url.c_str(), kTarget, transfer_, nullptr));
  writer->reset();
  EXPECT_TRUE(FileHolds(kTarget, content));
}

// A leftover of two bytes or more is continued from its length; one byte is written over.
TEST_F(Transfer, ResumesFromTheExistingLength) {
  std::string content = PatternBytes(200000);
  std::string url = Serve("/files/resume.bin", content);
  struct Case {
    size_t leftover;
    const char* range;
  } cases[] = {{0, "-"}, {1, "-"}, {2, "bytes=2-"}, {150000, "bytes=150000-"}};
  for (const Case& c : cases) {
    StartCountingRequests();
    // A leftover of one byte that differs from the content shows it is overwritten.
    std::string leftover = c.leftover == 1 ? std::string("\xFF") : content.substr(0, c.leftover);
    machine_.PutFile(kTarget, leftover);
    ASSERT_TRUE(PlantResumeRecord(kTarget, url, "/files/resume.bin"));
    RecordingSink sink;
    EXPECT_TRUE(DownloadToFileWithProgress(url.c_str(), kTarget, transfer_, &sink)) << c.leftover;
    EXPECT_TRUE(FileHolds(kTarget, content)) << c.leftover;
    std::vector<std::string> requests = Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], std::string("https GET /files/resume.bin ") +
                               (c.leftover > 1 ? "206 " : "200 ") + c.range);
    // The counts are the whole file's, the leftover included from the first report on.
    std::vector<SinkCall> progress = sink.Calls(SinkCall::Kind::Progress);
    ASSERT_FALSE(progress.empty()) << c.leftover;
    EXPECT_EQ(progress.back().total, content.size());
    EXPECT_EQ(progress.back().received, progress.back().total);
    EXPECT_GT(progress.front().received, c.leftover > 1 ? c.leftover : 0) << c.leftover;
    for (const SinkCall& call : progress) EXPECT_EQ(call.total, content.size()) << c.leftover;
  }
}

// A server that answers a resume with the whole file can never continue the leftover: both
// downloads start it over from zero at once, instead of failing on every later attempt.
TEST_F(Transfer, AServerIgnoringTheRangeStartsTheFileOver) {
  std::string content = PatternBytes(50000);
  Serve("/files/norange.bin", content);
  std::string url = Server().Url("/norange/files/norange.bin");
  for (bool withProgress : {true, false}) {
    StartCountingRequests();
    // A leftover that is not the file's start shows that nothing of it stays.
    machine_.PutFile(kTarget, std::string(100, '\xFF'));
    ASSERT_TRUE(PlantResumeRecord(kTarget, url, "/files/norange.bin"));
    EXPECT_TRUE(withProgress ? DownloadToFileWithProgress(url.c_str(), kTarget, transfer_, nullptr)
                             : DownloadToFile(url.c_str(), kTarget, transfer_));
    EXPECT_TRUE(FileHolds(kTarget, content)) << withProgress;
    EXPECT_EQ(Requests(),
              (std::vector<std::string>{"https GET /norange/files/norange.bin 200 bytes=100-",
                                        "https GET /norange/files/norange.bin 200 -"}));
  }
}

// An error answer never writes its page into a package file: a fresh file stays empty and a
// leftover keeps exactly its bytes; the progress download keeps it for a later resume, the
// other deletes it.
TEST_F(Transfer, AnErrorStatusWritesNothing) {
  const std::string missing = Server().Url("/files/never.bin");
  for (bool withProgress : {true, false}) {
    for (const std::string leftover : {"", "abc"}) {
      machine_.PutFile(kTarget, leftover);
      ASSERT_TRUE(WriteResumeRecord(kTarget, {missing, "\"a tag\""}));
      StepResult result =
          withProgress ? DownloadToFileWithProgress(missing.c_str(), kTarget, transfer_, nullptr)
                       : DownloadToFile(missing.c_str(), kTarget, transfer_);
      EXPECT_EQ(result, StepResult::HttpStatusError(Step::DownloadStatus, 404)) << leftover;
      if (withProgress) {
        EXPECT_TRUE(FileHolds(kTarget, leftover)) << leftover;
      } else {
        EXPECT_FALSE(Exists(kTarget)) << leftover;
      }
    }
  }
}

TEST_F(Transfer, ProgressDownloadKeepsACutFileAndReportsItsLength) {
  RecordingSink sink;
  std::string cut = "https://" + Server().Host() + ":9443/files/big.bin";
  EXPECT_FALSE(DownloadToFileWithProgress(cut.c_str(), kTarget, transfer_, &sink));
  EXPECT_TRUE(FileHolds(kTarget, std::string(100000, 'Z')));
  std::vector<SinkCall> progress = sink.Calls(SinkCall::Kind::Progress);
  ASSERT_FALSE(progress.empty());
  for (const SinkCall& call : progress) {
    EXPECT_EQ(call.total, 200000u);
    EXPECT_GT(call.received, 1u);
    EXPECT_LE(call.received, 100000u);
  }
}

TEST_F(Transfer, ABodyWithoutALengthPostsNoProgress) {
  std::string content = PatternBytes(40000);
  for (char& c : content) c = char('a' + uint8_t(c) % 26);  // text, so nothing is taken as markup
  Serve("/files/text.txt", content);
  RecordingSink sink;
  EXPECT_TRUE(DownloadToFileWithProgress(Server().Url("/chunked/files/text.txt").c_str(), kTarget,
                                         transfer_, &sink));
  EXPECT_TRUE(FileHolds(kTarget, content));
  EXPECT_TRUE(sink.Calls().empty());
}

TEST_F(Transfer, TwoThreadsTransferAtOnce) {
  std::string first = PatternBytes(500000, 7);
  std::string second = PatternBytes(400000, 8);
  std::string firstUrl = Serve("/files/one.bin", first);
  std::string secondUrl = Serve("/files/two.bin", second);
  StepResult firstOk;
  MemoryBuffer secondBody;
  std::thread worker(
      [&] { firstOk = DownloadToFileWithProgress(firstUrl.c_str(), kTarget, transfer_, nullptr); });
  std::thread other([&] { secondBody = FetchToMemory(secondUrl.c_str(), transfer_); });
  worker.join();
  other.join();
  EXPECT_TRUE(firstOk);
  EXPECT_TRUE(FileHolds(kTarget, first));
  EXPECT_EQ(BodyOf(secondBody), second);
}

}  // namespace

// --- the progress relay, no server needed ------------------------------------------------------

// libcurl's counts reach the sink in whole bytes, past 32 bits as they are, and only once both
// are above one byte.
TEST(ProgressRelayTest, TellsTheSinkOnlyCountsAboveOneByte) {
  const double gib = 1024.0 * 1024 * 1024;
  struct Case {
    double total, received;
    bool told;
    uint64_t wholeTotal, wholeReceived;
  } cases[] = {
      {100, 29, true, 100, 29},
      {100, 1, false, 0, 0},
      {1, 1, false, 0, 0},
      {0, 500, false, 0, 0},
      {50, 0.05, false, 0, 0},
      {2, 2, true, 2, 2},
      {100.9, 29.9, true, 100, 29},  // truncated toward zero
      {6 * gib, 3 * gib, true, uint64_t{6} << 30, uint64_t{3} << 30},
  };
  for (const Case& c : cases) {
    RecordingSink sink;
    ProgressRelay relay{&sink};
    EXPECT_EQ(RelayProgress(&relay, c.total, c.received, 0, 0), 0);
    std::vector<SinkCall> told = sink.Calls();
    ASSERT_EQ(told.size(), c.told ? 1u : 0u) << c.total << " " << c.received;
    if (!c.told)
      continue;
    EXPECT_EQ(told[0].kind, SinkCall::Kind::Progress);
    EXPECT_EQ(told[0].total, c.wholeTotal) << c.total;
    EXPECT_EQ(told[0].received, c.wholeReceived) << c.received;
  }
  // Without a sink the relay only watches for a stop.
  ProgressRelay alone;
  EXPECT_EQ(RelayProgress(&alone, 100, 50, 0, 0), 0);
}

TEST(MemoryBufferTest, GrowsChunkByChunkAndRefusesPast4GiB) {
  MemoryBuffer buffer;
  ASSERT_TRUE(buffer.Start());
  EXPECT_EQ(buffer.size, 0u);
  char abc[] = "abc";
  BufferTarget target{&buffer, 7};
  EXPECT_EQ(AppendToBuffer(abc, 1, 3, &target), 3u);
  EXPECT_EQ(AppendToBuffer(abc, 3, 1, &target), 3u);
  // The cap refuses a chunk that would pass it, whole.
  EXPECT_EQ(AppendToBuffer(abc, 1, 2, &target), 0u);
  EXPECT_TRUE(target.overLimit);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data), buffer.size), "abcabc");
  buffer.size = 0xFFFFFFFEu;  // pretend, to reach the limit without allocating it
  EXPECT_FALSE(buffer.Append(abc, 3));
  EXPECT_EQ(buffer.size, 0xFFFFFFFEu);
}

TEST(HttpsUrl, SchemeIsCheckedWithoutCase) {
  EXPECT_TRUE(IsHttpsUrl("https://a/b"));
  EXPECT_TRUE(IsHttpsUrl("HTTPS://a/b"));
  EXPECT_FALSE(IsHttpsUrl("http://a/b"));
  EXPECT_FALSE(IsHttpsUrl("https:/a"));
  EXPECT_FALSE(IsHttpsUrl(" https://a"));
  EXPECT_FALSE(IsHttpsUrl(""));
  EXPECT_FALSE(IsHttpsUrl(nullptr));
}

}  // namespace lwp
