// The download in ranges over several connections, against nginx and against the range server
// that misbehaves as each URL asks (tests/server/range_server.py).
#include <gtest/gtest.h>

#include <atomic>

#include "download/resume_record.h"
#include "download/transfer.h"
#include "system/run_log.h"
#include "tests/download/download_fixture.h"
#include "text/wide.h"

namespace lwp {
namespace {

const std::u16string kTarget = u"C:\\WINPE\\file.bin";
constexpr size_t kFileBytes = 1 << 20;

// Small units and a small threshold, so a file of a MiB is fetched in sixteen ranges over four
// connections.
class ParallelTransfer : public DownloadTest {
 protected:
  void SetUp() override {
    DownloadTest::SetUp();
    transfer_.connections = 4;
    transfer_.parallelMinBytes = 256 << 10;
    transfer_.rangeUnitBytes = 64 << 10;
  }

  // A fresh file on the server, and its URL through the range server's `mode`.
  std::string RangeUrl(const std::string& mode, const std::string& name,
                       const std::string& bytes) const {
    Server().PutFile("par/" + name, bytes);
    return "https://" + Server().Host() + ":6443/" + mode + "/par/" + name;
  }

  // The range requests the range server got for `url` since `from` (an index into its log).
  std::vector<std::string> RangeRequests(const std::string& url, size_t from = 0) const {
    const std::string path = url.substr(url.find(":6443") + 5);
    std::vector<std::string> lines = Server().RangeLog(), found;
    for (size_t i = from; i < lines.size(); ++i)
      if (lines[i].rfind("GET " + path + " ", 0) == 0 && lines[i].find(" - ") == std::string::npos)
        found.push_back(lines[i]);
    return found;
  }
};

// Stops the download once it has `after` bytes.
class StoppingSink : public DownloadSink {
 public:
  StoppingSink(std::atomic<bool>& stop, uint64_t after) : stop_(stop), after_(after) {}
  void File(const std::u16string&) override {}
  void Progress(uint64_t received, uint64_t) override {
    if (received >= after_)
      stop_.store(true);
  }
  void Status(const std::u16string&) override {}
  void End(const StepResult&) override {}

 private:
  std::atomic<bool>& stop_;
  uint64_t after_;
};

// Each server behaviour ends with the file's exact bytes and no record, or with the failure
// named and nothing of a refused answer in the file.
TEST_F(ParallelTransfer, EveryServerBehaviourEndsWholeOrFailed) {
  struct Case {
    const char* mode;
    StepResult expected;
  } cases[] = {
      {"plain", {}},
      {"ignore-ranges", {}},  // one connection from the start instead
      {"cut-second", {}},     // the cut range is asked for again from where it stopped
      {"slow-first", {}},     // the others take the remaining units, then its tail
      {"wrong-second", {}},   // the unit with the wrong Content-Range is asked again
      {"status-third", StepResult::HttpStatusError(Step::DownloadStatus, 503)},
      // Never the range asked for: one connection from the start instead.
      {"wrong-always", {}},
  };
  uint32_t seed = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    const std::string content = PatternBytes(kFileBytes, ++seed);
    const std::string url = RangeUrl(c.mode, std::string(c.mode) + ".bin", content);
    RecordingSink sink;
    StepResult result = DownloadToFileWithProgress(url.c_str(), kTarget, transfer_, &sink);
    EXPECT_EQ(result, c.expected);
    if (c.expected) {
      EXPECT_TRUE(FileHolds(kTarget, content));
      EXPECT_FALSE(ReadResumeRecord(kTarget));
      // Progress counts every connection: the last report is the whole file.
      std::vector<SinkCall> progress = sink.Calls(SinkCall::Kind::Progress);
      ASSERT_FALSE(progress.empty());
      EXPECT_EQ(progress.back().received, kFileBytes);
      EXPECT_EQ(progress.back().total, kFileBytes);
    } else {
      // Whatever the file holds is the right bytes or never written (zero).
      std::optional<std::string> left = machine_.FileBytes(kTarget);
      ASSERT_TRUE(left);
      for (size_t i = 0; i < left->size(); ++i)
        if ((*left)[i] != 0 && (*left)[i] != content[i]) {
          ADD_FAILURE() << "foreign byte at " << i;
          break;
        }
      // The next attempt is not blocked by the leftover: the server behaves by now.
      EXPECT_TRUE(DownloadToFileWithProgress(url.c_str(), kTarget, transfer_, &sink));
      EXPECT_TRUE(FileHolds(kTarget, content));
    }
    if (std::string(c.mode) == "slow-first") {
      // A range that starts inside a unit: the tail of the slow one, taken over.
      bool tail = false;
      for (const std::string& line : RangeRequests(url)) {
        const size_t equals = line.find("bytes=");
        tail |= std::stoull(line.substr(equals + 6)) % (64 << 10) != 0;
      }
      EXPECT_TRUE(tail);
    }
    // Fetched in ranges, unless the server refused them.
    if (c.expected && std::string(c.mode) != "ignore-ranges" &&
        std::string(c.mode) != "wrong-always") {
      EXPECT_GE(RangeRequests(url).size(), kFileBytes / (64 << 10));
    }
  }
}

// A server without ranges (nginx told to serve none) gets one plain request.
TEST_F(ParallelTransfer, AServerWithoutRangesGetsOneRequest) {
  const std::string content = PatternBytes(kFileBytes, 3);
  Serve("/par/norange.bin", content);
  StartCountingRequests();
  EXPECT_TRUE(DownloadToFile(Server().Url("/norange/par/norange.bin").c_str(), kTarget, transfer_));
  EXPECT_TRUE(FileHolds(kTarget, content));
  std::vector<std::string> requests = Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].find(" 200 -"), std::string::npos) << requests[0];
}

// nginx serves ranges itself; the ranges go to where the redirects ended.
TEST_F(ParallelTransfer, RangesFromNginxAfterRedirects) {
  const std::string content = PatternBytes(kFileBytes + 12345, 4);
  Serve("/par/nginx.bin", content);
  StartCountingRequests();
  EXPECT_TRUE(DownloadToFile(Server().Url("/hop1/par/nginx.bin").c_str(), kTarget, transfer_));
  EXPECT_TRUE(FileHolds(kTarget, content));
  size_t hops = 0, ranges = 0;
  for (const std::string& line : Requests()) {
    hops += line.find("/hop") != std::string::npos;
    ranges += line.find(" 206 bytes=") != std::string::npos;
  }
  EXPECT_EQ(hops, 2u);  // the first answer's redirects only
  // Every unit once; near the end a free connection may take over the rest of a slow one (on a
  // loaded machine), which asks one range more each time, never a request per unit more.
  const size_t units = (kFileBytes + 12345 + (64 << 10) - 1) / (64 << 10);
  EXPECT_GE(ranges, units);
  EXPECT_LT(ranges, 2 * units);
}

// A download stopped mid-way keeps its whole ranges in the record and fetches only the rest on
// the resume; a file changed on the server since is fetched anew, never mixed.
TEST_F(ParallelTransfer, StopThenResume) {
  for (bool changed : {false, true}) {
    SCOPED_TRACE(changed ? "changed on the server" : "unchanged");
    const std::string name = changed ? "changed.bin" : "same.bin";
    const std::string first = PatternBytes(2 * kFileBytes, changed ? 21 : 22);
    const std::string url = RangeUrl("paced", name, first);
    std::atomic<bool> stop{false};
    StoppingSink stopper(stop, kFileBytes / 2);
    ASSERT_EQ(DownloadToFileWithProgress(url.c_str(), kTarget, transfer_, &stopper, &stop),
              StepResult::Failed(Step::DownloadStopped));
    std::optional<ResumeRecord> record = ReadResumeRecord(kTarget);
    ASSERT_TRUE(record);
    ASSERT_EQ(record->size, 2 * kFileBytes);
    const uint64_t had = record->whole.Bytes();
    EXPECT_GT(had, 0u);
    EXPECT_LT(had, 2 * kFileBytes);
    // What the record calls whole is on the disk.
    std::optional<std::string> left = machine_.FileBytes(kTarget);
    ASSERT_TRUE(left);
    for (const ByteRange& range : record->whole.List()) {
      ASSERT_LE(range.end, left->size());
      EXPECT_EQ(left->substr(range.begin, range.Length()),
                first.substr(range.begin, range.Length()));
    }

    std::string expected = first;
    if (changed) {
      expected = PatternBytes(2 * kFileBytes + 1, 23);
      Server().PutFile("par/" + name, expected);
    }
    const size_t logged = Server().RangeLog().size();
    EXPECT_TRUE(DownloadToFileWithProgress(url.c_str(), kTarget, transfer_, nullptr));
    EXPECT_TRUE(FileHolds(kTarget, expected));
    EXPECT_FALSE(ReadResumeRecord(kTarget));
    if (!changed) {
      // No range the record called whole was asked for again.
      for (const std::string& line : RangeRequests(url, logged)) {
        const size_t equals = line.find("bytes=");
        const size_t dash = line.find('-', equals);
        const ByteRange asked{std::stoull(line.substr(equals + 6)),
                              std::stoull(line.substr(dash + 1)) + 1};
        for (const ByteRange& range : record->whole.List())
          EXPECT_TRUE(asked.end <= range.begin || range.end <= asked.begin) << line;
      }
    }
  }
}

// A download in ranges resumes where its first answer's redirects ended. When that place fails
// (a signed URL that expired answers 403, a host whose certificate is refused), the URL itself is
// asked again: the leftover is kept when the file there has the recorded validator and size, and
// the file is fetched whole from its start otherwise.
TEST_F(ParallelTransfer, AFailedSavedSourceGoesBackToTheUrl) {
  const std::string content = PatternBytes(kFileBytes, 31);
  Serve("/par/signed.bin", content);
  const std::string url = Server().Url("/hop1/par/signed.bin");
  const std::string tag = EntityTagOf("/par/signed.bin");
  ASSERT_FALSE(tag.empty());
  const std::string expired = Server().Url("/expired/par/signed.bin");
  const std::string refused = "https://" + Server().Host() + ":8443/par/signed.bin";
  // Not the file's bytes: what the file ends with shows whether the leftover was kept.
  const std::string leftover(kFileBytes / 2, 'L');
  const std::string kept = leftover + content.substr(kFileBytes / 2);
  struct Case {
    const char* what;
    std::string from;
    std::string validator;
    uint64_t size;
    bool keeps;
  } cases[] = {
      {"expired, the same file", expired, tag, kFileBytes, true},
      {"expired, another validator", expired, "\"5f5e1000-1d4c0\"", kFileBytes, false},
      {"expired, another size", expired, tag, kFileBytes + 1, false},
      {"certificate refused, the same file", refused, tag, kFileBytes, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetRunLog();
    ASSERT_TRUE(machine_.PutFile(kTarget, leftover));
    std::optional<WholeRanges> whole = WholeRanges::FromList({{0, kFileBytes / 2}}, c.size);
    ASSERT_TRUE(whole);
    ASSERT_TRUE(WriteResumeRecord(kTarget, {url, c.validator, c.size, c.from, *whole}));
    StartCountingRequests();
    EXPECT_TRUE(DownloadToFile(url.c_str(), kTarget, transfer_));
    EXPECT_TRUE(FileHolds(kTarget, c.keeps ? kept : content));
    EXPECT_FALSE(ReadResumeRecord(kTarget));
    size_t refusedRequests = 0, firstRange = 0;
    for (const std::string& line : Requests()) {
      refusedRequests += line.find("/expired/par/signed.bin 403") != std::string::npos;
      firstRange += line.find(" bytes=0-") != std::string::npos;
    }
    EXPECT_EQ(refusedRequests > 0, c.from == expired);
    if (c.keeps)
      EXPECT_EQ(firstRange, 0u);  // nothing of the leftover was asked for again
    // The log says which it was.
    std::string log;
    for (const std::u16string& line : PendingRunLogLines()) log += ToUtf8(line) + "\n";
    EXPECT_NE(log.find("the saved source " + c.from + " failed"), std::string::npos) << log;
    EXPECT_NE(log.find(c.keeps ? "it serves the leftover's file" : "it now serves another file"),
              std::string::npos)
        << log;
  }
  ResetRunLog();
}

}  // namespace
}  // namespace lwp
