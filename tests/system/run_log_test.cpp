// The run log: lines wait until the package folder is there, every line is appended whole, the
// file moves to .old before it would pass 1 MiB, and a log that cannot be written only waits.
#include "system/run_log.h"

#include <gtest/gtest.h>

#include "platform/sim/sim_machine.h"
#include "tests/sim/sim_test_machine.h"

namespace lwp {
namespace {

constexpr char16_t kLog[] = u"C:\\WINPE\\localwinpe.log";

class RunLog : public ::testing::Test {
 protected:
  RunLog() : scope(m) {
    AddPlainVolumes(m);
    ResetRunLog();
  }
  ~RunLog() override { ResetRunLog(); }
  std::string Text(const char16_t* path = kLog) { return m.FileBytes(path).value_or(""); }

  SimMachine m;
  ScopedPlatform scope;
};

TEST_F(RunLog, LinesWaitForTheFolderThenGoOutInOrder) {
  LogLine(u"before anything");
  SetRunLogDrive(u'C');  // no C:\WINPE yet
  LogStep(u"free space", true);
  EXPECT_EQ(2u, PendingRunLogLines().size());
  EXPECT_FALSE(m.FileBytes(kLog));

  ASSERT_TRUE(m.MakeFolders(u"C:\\WINPE"));
  LogStep(u"download", false, u"download: transfer (transfer error 28)");
  EXPECT_TRUE(PendingRunLogLines().empty());
  std::string text = Text();
  EXPECT_EQ(0u, text.find("\xEF\xBB\xBF"));  // UTF-8, marked for Windows' editors
  size_t first = text.find("before anything\r\n");
  size_t second = text.find("free space: ok\r\n");
  size_t third = text.find("download: failed (download: transfer (transfer error 28))\r\n");
  EXPECT_TRUE(first < second && second < third && third != std::string::npos) << text;
  EXPECT_EQ(text.size(), RunLogBytesWritten());
}

TEST_F(RunLog, MovesToOldBeforePassingOneMebibyte) {
  ASSERT_TRUE(m.PutFile(kLog, std::string(kRunLogLimitBytes - 10, 'x')));
  ASSERT_TRUE(m.PutFile(u"C:\\WINPE\\localwinpe.log.old", "the run before last"));
  SetRunLogDrive(u'C');
  LogLine(u"本地WINPE安装失败");
  EXPECT_EQ(kRunLogLimitBytes - 10, Text(u"C:\\WINPE\\localwinpe.log.old").size());
  std::string text = Text();
  EXPECT_LT(text.size(), 100u);
  EXPECT_NE(std::string::npos, text.find("本地WINPE安装失败\r\n"));
}

TEST_F(RunLog, ALogThatCannotBeWrittenOnlyWaits) {
  ASSERT_TRUE(m.MakeFolders(u"C:\\WINPE"));
  SetRunLogDrive(u'C');
  m.FailCall("CreateFile", win::ERROR_ACCESS_DENIED_);
  LogLine(u"one");
  LogLine(u"two");
  EXPECT_EQ(2u, PendingRunLogLines().size());
  m.FailCall("CreateFile", 0);
  FlushRunLog();
  EXPECT_TRUE(PendingRunLogLines().empty());
  EXPECT_NE(std::string::npos, Text().find("two"));
}

}  // namespace
}  // namespace lwp
