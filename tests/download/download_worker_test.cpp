#include "download/download_worker.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "download/resume_record.h"
#include "download/status_text.h"
#include "platform/files.h"
#include "system/package_folder.h"
#include "tests/download/published_package.h"
#include "text/wide.h"

namespace lwp {
namespace {

std::u16string Verifying(const std::u16string& name) {
  return u"正在效验 " + name + u" 请稍后...";
}

// A compact account of what the worker told its sink: "item:<name>", "status:<text>",
// "progress", "failed", "succeeded"; consecutive progress calls count once.
std::vector<std::u16string> Story(const RecordingSink& sink) {
  std::vector<std::u16string> story;
  for (const SinkCall& call : sink.Calls()) {
    std::u16string line;
    switch (call.kind) {
      case SinkCall::Kind::File:
        line = u"item:" + call.text;
        break;
      case SinkCall::Kind::Status:
        line = u"status:" + call.text;
        break;
      case SinkCall::Kind::Progress:
        line = u"progress";
        break;
      case SinkCall::Kind::End:
        line = call.outcome ? u"succeeded" : u"failed";
        break;
    }
    if (line == u"progress" && !story.empty() && story.back() == line)
      continue;
    story.push_back(line);
  }
  return story;
}

class Worker : public PackageTest {
 protected:
  // Runs a whole download as the window does: the task made as the window opens, the worker on
  // its own thread, waited for.
  int Run() {
    task_ = MakeDownloadTask(&sink_, kLocalManifest, transfer_);
    DownloadWorkerThread worker;
    EXPECT_TRUE(worker.Start(task_));
    outcome_ = worker.Wait();
    EXPECT_TRUE(task_.downloadQueue.empty());
    return outcome_ ? 1 : 0;
  }
  RecordingSink sink_;
  DownloadTask task_;
  StepResult outcome_;
};

TEST_F(Worker, EveryFileGoodMeansNoTransferAndSuccess) {
  ImageRecord wim = ServedImage("WINPE.WIM", PatternBytes(3000, 1));
  ImageRecord sdi = ServedImage("BOOT.SDI", PatternBytes(2000, 2));
  wim.title = *ToCodePage("映像", 936);
  PutLocalManifest({wim, sdi});
  machine_.PutFile(u"C:\\WINPE\\WINPE.WIM", PatternBytes(3000, 1));
  machine_.PutFile(u"C:\\WINPE\\BOOT.SDI", PatternBytes(2000, 2));

  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(task_.manifestPath, u"C:\\WINPE\\localwinpe.xml");
  EXPECT_EQ(std::u16string(FirstItemName(task_)), u"WINPE");
  EXPECT_EQ(Story(sink_),
            (std::vector<std::u16string>{u"status:" + Verifying(u"映像"),
                                         u"status:" + Verifying(u"BOOT.SDI"), u"succeeded"}));
  EXPECT_TRUE(Requests().empty());
}

// A file present with a wrong CRC is fetched again beside it, verified by its path this time,
// and only then takes the name.
TEST_F(Worker, ADamagedFileIsFetchedAgain) {
  std::string content = PatternBytes(120000);
  PutLocalManifest({ServedImage("WINPE.WIM", content)});
  machine_.PutFile(u"C:\\WINPE\\WINPE.WIM", content.substr(0, 5000));  // a cut leftover

  EXPECT_EQ(Run(), 1);
  EXPECT_TRUE(FileHolds(u"C:\\WINPE\\WINPE.WIM", content));
  const std::u16string path = u"C:\\WINPE\\WINPE.WIM";
  EXPECT_EQ(Story(sink_),
            (std::vector<std::u16string>{u"status:" + Verifying(u"WINPE.WIM"), u"item:WINPE.WIM",
                                         u"progress", u"status:" + Verifying(path), u"succeeded"}));
  // The damaged file is no leftover of the download: the download started from nothing.
  std::vector<std::string> requests = Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0], "https GET /files/WINPE.WIM 200 -");
}

// A file that no longer matches its manifest stays in place, whole, while its successor
// downloads (a one-time start into it may still be pending): a cut download leaves it as it was,
// and only the whole, checked successor replaces it.
TEST_F(Worker, AnOutdatedFileStaysUntilItsSuccessorIsWholeAndChecked) {
  const std::u16string path = u"C:\\WINPE\\WINPE.WIM";
  ImageRecord image = ServedImage("WINPE.WIM", std::string(100000, 'Z'));
  machine_.PutFile(path, "the earlier image");
  image.url = "https://" + Server().Host() + ":9443/files/WINPE.WIM";  // cut half-way
  PutLocalManifest({image});
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(outcome_.step(), Step::DownloadTransfer);
  EXPECT_TRUE(FileHolds(path, "the earlier image"));
  EXPECT_TRUE(Exists(PartialFilePath(path)));

  image = ServedImage("WINPE.WIM", std::string(200000, 'Z'));
  sink_.Clear();
  PutLocalManifest({image});
  EXPECT_EQ(Run(), 1);
  EXPECT_TRUE(FileHolds(path, std::string(200000, 'Z')));
  EXPECT_FALSE(Exists(PartialFilePath(path)));
}

// A file another program holds cannot be read or replaced: that is no wrong CRC. It is tried
// again for a while, then the download fails with the sharing violation, and the file stays.
TEST_F(Worker, AFileAnotherProgramHoldsIsNeitherDeletedNorReplaced) {
  const std::u16string path = u"C:\\WINPE\\WINPE.WIM";
  PutLocalManifest({ServedImage("WINPE.WIM", PatternBytes(5000))});
  machine_.PutFile(path, "held");
  Result<std::unique_ptr<Handle>> held = machine_.files().CreateFile(
      path, win::GENERIC_READ_, 0, win::OPEN_EXISTING_, win::FILE_ATTRIBUTE_NORMAL_);
  ASSERT_TRUE(held);
  const size_t sleepsBefore = machine_.Sleeps().size();
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(outcome_,
            StepResult::WindowsError(Step::DownloadFileInUse, win::ERROR_SHARING_VIOLATION_));
  EXPECT_GE(machine_.Sleeps().size() - sleepsBefore, size_t(kInUseTries - 1));
  held->reset();
  EXPECT_TRUE(FileHolds(path, "held"));
  EXPECT_TRUE(Requests().empty());
}

// What a stopped or cut download left beside the file is resumed, and the file takes its name
// only once it has arrived whole. A leftover is continued only with the record written before
// its first byte, of the same URL, and only while the server's file is still the one recorded
// (If-Range): otherwise the file is fetched whole, never made of two versions.
TEST_F(Worker, ALeftoverIsResumedOnlyWithItsRecordWhileTheFileIsTheSame) {
  const std::u16string path = u"C:\\WINPE\\WINPE.WIM";
  const std::u16string partial = PartialFilePath(path);
  const std::string content = PatternBytes(120000);
  const std::string earlier = PatternBytes(120000, 9);  // the server's file before it changed
  enum class Record { Right, None, OtherUrl, OldTag };
  struct Case {
    const char* what;
    Record record;
    std::string leftover;
    std::vector<std::string> requests;
  } cases[] = {
      {"its record",
       Record::Right,
       content.substr(0, 5000),
       {"https GET /files/WINPE.WIM 206 bytes=5000-"}},
      {"no record", Record::None, content.substr(0, 5000), {"https GET /files/WINPE.WIM 200 -"}},
      {"a record of another URL",
       Record::OtherUrl,
       content.substr(0, 5000),
       {"https GET /files/WINPE.WIM 200 -"}},
      {"the file changed since",
       Record::OldTag,
       earlier.substr(0, 5000),
       {"https GET /files/WINPE.WIM 200 bytes=5000-", "https GET /files/WINPE.WIM 200 -"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ImageRecord image = ServedImage("WINPE.WIM", content);
    PutLocalManifest({image});
    ASSERT_TRUE(DeletePackageFile(path));
    machine_.PutFile(partial, c.leftover);
    if (c.record == Record::Right) {
      ASSERT_TRUE(PlantResumeRecord(partial, image.url, "/files/WINPE.WIM"));
    }
    if (c.record == Record::OtherUrl) {
      ASSERT_TRUE(PlantResumeRecord(partial, image.url + "?v=2", "/files/WINPE.WIM"));
    }
    if (c.record == Record::OldTag) {
      ASSERT_TRUE(WriteResumeRecord(partial, {image.url, "\"5f5e1000-1d4c0\""}));
    }
    StartCountingRequests();
    sink_.Clear();
    EXPECT_EQ(Run(), 1);
    EXPECT_TRUE(FileHolds(path, content));
    EXPECT_FALSE(Exists(partial));
    EXPECT_FALSE(Exists(ResumeRecordPath(partial)));
    EXPECT_EQ(Requests(), c.requests);
  }
}

// A folder others could change is moved aside before the run: neither the manifest nor the
// partial download planted there is read, and the file is fetched whole from the start.
TEST_F(Worker, NothingPlantedInAFolderOthersCouldChangeIsReadOrResumed) {
  std::string content = PatternBytes(120000);
  PutLocalManifest({ServedImage("WINPE.WIM", content)});
  ASSERT_TRUE(machine_.PutFile(PartialFilePath(u"C:\\WINPE\\WINPE.WIM"), PatternBytes(5000, 9)));
  ASSERT_TRUE(machine_.PutSecurity(u"C:\\WINPE", {kSimOtherUserSid, false, {}}));
  ASSERT_EQ(SecurePackageFolder(u"C:\\WINPE"), PackageFolderOutcome::Replaced);

  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(task_.manifestPath.empty());
  EXPECT_TRUE(Requests().empty());

  // The manifest the refresh stores then, in the new folder, is the one used.
  sink_.Clear();
  StartCountingRequests();
  PutLocalManifest({ServedImage("WINPE.WIM", content)});
  EXPECT_EQ(Run(), 1);
  EXPECT_TRUE(FileHolds(u"C:\\WINPE\\WINPE.WIM", content));
  std::vector<std::string> requests = Requests();
  ASSERT_EQ(requests.size(), 1u) << ::testing::PrintToString(requests);
  EXPECT_EQ(requests[0], "https GET /files/WINPE.WIM 200 -");
  EXPECT_EQ(machine_.FileBytes(PartialFilePath(u"C:\\WINPE.untrusted-1\\WINPE.WIM")),
            PatternBytes(5000, 9));
}

// In the program's own folder, a partial download that someone else owns, or that is another
// name of a system file, is removed rather than resumed; the system file stays as it was.
TEST_F(Worker, APartialDownloadNotOfOursIsNotResumed) {
  constexpr char16_t kSystemFile[] = u"C:\\Windows\\System32\\config\\SAM";
  const std::u16string partial = PartialFilePath(u"C:\\WINPE\\WINPE.WIM");
  for (bool hardLink : {false, true}) {
    SCOPED_TRACE(hardLink ? "a second name of a system file" : "owned by a user");
    std::string content = PatternBytes(120000);
    PutLocalManifest({ServedImage("WINPE.WIM", content)});
    ASSERT_TRUE(machine_.PutFile(kSystemFile, PatternBytes(5000, 9)));
    FileSecurity systemOnly = PackageFolderSecurity();
    systemOnly.owner = kSidSystem;
    ASSERT_TRUE(machine_.PutSecurity(kSystemFile, systemOnly));
    if (hardLink) {
      ASSERT_TRUE(machine_.PutHardLink(partial, kSystemFile));
    } else {
      ASSERT_TRUE(machine_.PutFile(partial, PatternBytes(5000, 9)));
      ASSERT_TRUE(machine_.PutSecurity(partial, {kSimOtherUserSid, false, {}}));
    }
    StartCountingRequests();

    EXPECT_EQ(Run(), 1);
    EXPECT_TRUE(FileHolds(u"C:\\WINPE\\WINPE.WIM", content));
    std::vector<std::string> requests = Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], "https GET /files/WINPE.WIM 200 -");
    EXPECT_EQ(machine_.FileBytes(kSystemFile), PatternBytes(5000, 9));
    EXPECT_EQ(machine_.SecurityOf(kSystemFile), systemOnly);
    ASSERT_TRUE(DeletePackageFile(u"C:\\WINPE\\WINPE.WIM"));
  }
}

// A stop asked for before the next file ends the run there, without a request.
TEST_F(Worker, AStopEndsTheRunBeforeTheNextFile) {
  PutLocalManifest({ServedImage("WINPE.WIM", PatternBytes(1000))});
  DownloadTask task = MakeDownloadTask(&sink_, kLocalManifest, transfer_);
  task.stop.Set();
  EXPECT_EQ(DownloadWorker(task), StepResult::Failed(Step::DownloadStopped));
  EXPECT_EQ(Story(sink_).back(), u"failed");
  EXPECT_TRUE(Requests().empty());
}

TEST_F(Worker, TheFirstFailureEndsTheRun) {
  ImageRecord first = ServedImage("one.bin", PatternBytes(1000, 1));
  ImageRecord second = ServedImage("two.bin", PatternBytes(1000, 2));
  ImageRecord third = ServedImage("three.bin", PatternBytes(1000, 3));
  second.url = "https://" + Server().Host() + ":1443/files/two.bin";  // nobody answers
  PutLocalManifest({first, second, third});

  EXPECT_EQ(Run(), 0);
  // The failure names the transfer and carries the transfer library's code.
  EXPECT_EQ(outcome_.step(), Step::DownloadTransfer);
  EXPECT_EQ(outcome_.source(), ErrorSource::Transfer);
  EXPECT_NE(outcome_.code(), 0u);
  EXPECT_TRUE(FileHolds(u"C:\\WINPE\\one.bin", PatternBytes(1000, 1)));
  EXPECT_FALSE(Exists(u"C:\\WINPE\\three.bin"));
  std::vector<std::string> requests = Requests();
  ASSERT_EQ(requests.size(), 1u);  // the third file was never asked for
  EXPECT_EQ(requests[0], "https GET /files/one.bin 200 -");
  std::vector<std::u16string> story = Story(sink_);
  EXPECT_EQ(story.back(), u"failed");
  EXPECT_EQ(std::count(story.begin(), story.end(), u"failed"), 1);
  EXPECT_EQ(std::count(story.begin(), story.end(), u"succeeded"), 0);
}

// A body that is not the file the manifest lists fails its CRC check, which deletes it and fails
// the run; an error answer fails the run with its status and writes nothing.
TEST_F(Worker, AWrongBodyIsDeletedAndAnErrorStatusWritesNothing) {
  ImageRecord image = ServedImage("WINPE.WIM", "the file");
  ImageRecord other = ServedImage("OTHER.WIM", "another file");
  struct Case {
    std::string url;
    StepResult outcome;
  } cases[] = {
      {other.url, StepResult::Failed(Step::DownloadCheck)},
      {Server().Url("/files/not-there.wim"),
       StepResult::HttpStatusError(Step::DownloadStatus, 404)},
  };
  for (const Case& c : cases) {
    image.url = c.url;
    PutLocalManifest({image});
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(outcome_, c.outcome) << c.url;
    EXPECT_FALSE(Exists(u"C:\\WINPE\\WINPE.WIM")) << c.url;
    EXPECT_EQ(Story(sink_).back(), u"failed") << c.url;
    sink_.Clear();
  }
}

TEST_F(Worker, ManifestsWithNothingInUseFail) {
  ImageRecord image = ServedImage("a.bin", "a");
  const std::string complete = "<TITLE>a</TITLE><CRC>" + Hex(image.crc) + "</CRC><DOWNLOAD>" +
                               image.url + "</DOWNLOAD><PATH>C:\\WINPE\\a.bin</PATH>";
  struct Case {
    const char* what;
    std::string xml;
  } cases[] = {
      {"every INDEX 0", "<R><IMAGE INDEX=\"0\">" + complete + "</IMAGE><IMAGE INDEX=\"abc\">" +
                            complete + "</IMAGE></R>"},
      {"no INDEX", "<R><IMAGE>" + complete + "</IMAGE></R>"},
      {"incomplete", "<R><IMAGE INDEX=\"1\"><TITLE>a</TITLE></IMAGE></R>"},
      {"no IMAGE", "<R><MAIN/></R>"},
      {"no root", "<!-- empty -->"},
  };
  for (const Case& c : cases) {
    sink_.Clear();
    PutLocalManifestXml(c.xml);
    EXPECT_EQ(Run(), 0) << c.what;
    EXPECT_EQ(outcome_, StepResult::Failed(Step::DownloadManifest)) << c.what;
    EXPECT_EQ(Story(sink_), std::vector<std::u16string>{u"failed"}) << c.what;
  }
  EXPECT_TRUE(Requests().empty());
  EXPECT_FALSE(Exists(u"C:\\WINPE\\a.bin"));
}

TEST_F(Worker, NoLocalManifestFails) {
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(task_.manifestPath.empty());
  EXPECT_EQ(std::u16string(FirstItemName(task_)), u"");
  EXPECT_EQ(Story(sink_), std::vector<std::u16string>{u"failed"});
}

// A package with an entry in use that cannot be read is not the package: the download fails
// before anything is fetched, rather than report success without that file. Entries not in use
// are never read, whatever they hold.
TEST_F(Worker, AnIncompleteImageInUseFailsTheManifest) {
  ImageRecord good = ServedImage("good.bin", PatternBytes(500));
  const std::string rest = "<DOWNLOAD>" + good.url + "</DOWNLOAD><PATH>C:\\WINPE\\bad.bin</PATH>";
  struct Case {
    const char* what;
    std::string image;
    bool downloads;
  } cases[] = {
      {"no CRC in use", "<IMAGE INDEX=\"1\"><TITLE>bad</TITLE>" + rest + "</IMAGE>", false},
      {"a CRC text without a hexadecimal digit in use",
       "<IMAGE INDEX=\"2\"><TITLE>bad</TITLE><CRC>none</CRC>" + rest + "</IMAGE>", false},
      {"no CRC, not in use", "<IMAGE INDEX=\"0\"><TITLE>bad</TITLE>" + rest + "</IMAGE>", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string xml = LocalManifestXml({good}, 936);
    xml.insert(xml.find("<IMAGE"), c.image);
    PutLocalManifestXml(xml);
    EXPECT_EQ(Run(), c.downloads ? 1 : 0);
    if (!c.downloads) {
      EXPECT_EQ(outcome_, StepResult::Failed(Step::DownloadManifest));
    }
    EXPECT_EQ(c.downloads, Exists(u"C:\\WINPE\\good.bin"));
    EXPECT_FALSE(Exists(u"C:\\WINPE\\bad.bin"));
  }
}

// Two entries naming one path are both queued while the file is missing; the second finds the
// first one's download and keeps it when the CRCs agree.
TEST_F(Worker, TheSamePathTwice) {
  ImageRecord first = ServedImage("WINPE.WIM", PatternBytes(800));
  ImageRecord second = first;
  second.title = "again";
  second.url = Server().Url("/files/never-asked.wim");
  PutLocalManifest({first, second});
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(Requests().size(), 1u);
  std::vector<std::u16string> story = Story(sink_);
  EXPECT_NE(std::find(story.begin(), story.end(), u"item:again"), story.end());
}

// An entry whose file path a hostile manifest points outside the package folder, or at one of the
// program's own files inside it, is unsafe: the manifest fails, and the file there is neither
// checked, deleted nor written.
TEST_F(Worker, AnEntryOutsideThePackageFolderIsNeverTouched) {
  const std::u16string targets[] = {
      u"C:\\Windows\\System32\\drivers\\evil.sys",
      u"C:\\WINPE\\BCD.before",
      // Named as the download names its state, so the reserved names follow the code.
      PartialFilePath(u"C:\\WINPE\\WINPE.WIM"),
      ResumeRecordPath(PartialFilePath(u"C:\\WINPE\\WINPE.WIM")),
  };
  for (const std::u16string& target : targets) {
    SCOPED_TRACE(ToUtf8(target));
    ImageRecord good = ServedImage("good.bin", "good");
    ImageRecord hostile = ServedImage("evil.bin", "evil");
    hostile.path = ToUtf8(target);
    machine_.PutFile(target, "not a package file");
    PutLocalManifest({hostile, good});
    StartCountingRequests();
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(outcome_, StepResult::Failed(Step::DownloadManifest));
    EXPECT_TRUE(FileHolds(target, "not a package file"));
    EXPECT_TRUE(Requests().empty());
  }
}

// --- the window's texts ------------------------------------------------------------------------

TEST(DownloadStatusText, PercentageAndTexts) {
  const uint64_t gib = uint64_t{1} << 30;
  struct Case {
    uint64_t total;
    uint64_t received;
    const char16_t* text;
  } cases[] = {
      {100, 29, u"正在下载 WINPE.WIM(28%) 请稍后..."},  // 29 / 100 * 100 is just below 29
      {100, 5, u"正在下载 WINPE.WIM(05%) 请稍后..."},
      {100, 100, u"正在下载 WINPE.WIM(100%) 请稍后..."},
      {6 * gib, 3 * gib, u"正在下载 WINPE.WIM(50%) 请稍后..."},  // past 32 bits
      {5 * gib, 5 * gib - 1, u"正在下载 WINPE.WIM(99%) 请稍后..."},
      {0, 0, u"正在下载 WINPE.WIM(00%) 请稍后..."},
  };
  DownloadStatus status(u"WINPE");
  EXPECT_EQ(std::u16string(status.Begin()), u"正在下载 WINPE 请稍后...");
  EXPECT_FALSE(status.File(u"WINPE.WIM"));
  for (const Case& c : cases) {
    EXPECT_TRUE(status.Progress(c.received, c.total));
    EXPECT_EQ(std::u16string(status.statusText), c.text) << c.total << " " << c.received;
  }
  EXPECT_TRUE(status.Status(u"正在效验 x 请稍后..."));
  EXPECT_EQ(std::u16string(status.statusText), u"正在效验 x 请稍后...");

  DownloadStatus empty(u"");
  EXPECT_EQ(std::u16string(empty.Begin()), u"正在下载  请稍后...");
}

TEST(DownloadStatusText, LongTextsAreCutAt259Units) {
  std::u16string longPath = u"C:\\WINPE\\" + std::u16string(300, u'n');
  std::u16string text = VerifyingText(longPath.c_str());
  EXPECT_EQ(text.size(), 259u);
  EXPECT_EQ(text.substr(0, 5), u"正在效验 ");
  DownloadStatus status(u"");
  status.File(longPath);
  status.Progress(50, 100);
  EXPECT_EQ(std::u16string(status.statusText).size(), 259u);
}

}  // namespace
}  // namespace lwp
