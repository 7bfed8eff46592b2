// The run log: lines wait until the package folder is there, every line is appended whole, the
// file moves to .old before it would pass 1 MiB, and a log that cannot be written only waits.
#include "system/run_log.h"

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/sim/sim_machine.h"
#include "system/package_folder.h"
#include "tests/support/result_value.h"
#include "tests/support/sim_disks.h"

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
  bool MakePackageFolder() {
    return static_cast<bool>(
        m.files().CreateDirectoryWithSecurity(u"C:\\WINPE", PackageFolderSecurity()));
  }

  SimMachine m;
  ScopedPlatform scope;
};

TEST_F(RunLog, LinesWaitForTheFolderThenGoOutInOrder) {
  LogLine(u"before anything");
  SetRunLogDrive(u'C');  // no C:\WINPE yet
  LogStep(u"free space", true);
  EXPECT_EQ(2u, PendingRunLogLines().size());
  EXPECT_FALSE(m.FileBytes(kLog));

  ASSERT_TRUE(MakePackageFolder());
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
  ASSERT_TRUE(MakePackageFolder());
  ASSERT_TRUE(m.PutFile(kLog, std::string(kRunLogLimitBytes - 10, 'x')));
  ASSERT_TRUE(m.PutFile(u"C:\\WINPE\\localwinpe.log.old", "the run before last"));
  SetRunLogDrive(u'C');
  LogLine(u"本地WINPE安装失败");
  EXPECT_EQ(kRunLogLimitBytes - 10, Text(u"C:\\WINPE\\localwinpe.log.old").size());
  std::string text = Text();
  EXPECT_LT(text.size(), 100u);
  EXPECT_NE(std::string::npos, text.find("本地WINPE安装失败\r\n"));
}

// A URL from a manifest or a redirect cannot forge lines: every control character of a logged
// text is escaped, so one call stays one line, and the rest of the text (a path's backslashes,
// Chinese) is as given.
TEST_F(RunLog, ControlCharactersAreEscapedIntoOneLine) {
  ASSERT_TRUE(MakePackageFolder());
  SetRunLogDrive(u'C');
  const std::u16string url =
      u"https://winpe.example.com/a\r\n2024-01-01 00:00:00.000 install: done\n"
      u"\t\x1b[2J\x7f\x85\u2028" +
      std::u16string(1, u'\0') + u"end";
  LogLine(u"transfer of " + url + u" to C:\\WINPE\\本地.bin");
  LogStep(u"download", false, u"why\r\nforged");
  const std::string text = Text();
  std::vector<std::string> lines;
  for (size_t at = 3, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
    lines.push_back(text.substr(at, end - at));
  ASSERT_EQ(lines.size(), 2u) << text;
  EXPECT_NE(lines[0].find("transfer of https://winpe.example.com/a\\x0d\\x0a2024-01-01 "
                          "00:00:00.000 install: done\\x0a\\x09\\x1b[2J\\x7f\\x85\\u2028\\x00end"
                          " to C:\\WINPE\\本地.bin"),
            std::string::npos)
      << lines[0];
  EXPECT_NE(lines[1].find("download: failed (why\\x0d\\x0aforged)"), std::string::npos) << lines[1];
  // Nothing but the line ends is a control character.
  for (const std::string& line : lines)
    for (char c : line) EXPECT_FALSE((c >= 0 && c < 0x20) || c == 0x7f) << line;
}

TEST_F(RunLog, ALogThatCannotBeWrittenOnlyWaits) {
  ASSERT_TRUE(MakePackageFolder());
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

// The log and its .old are written only as files of the program's own: a name someone made lead
// to a system file is removed, the system file stays as it was, and the lines go to a new log,
// which tells what was refused (logged from within the log's own write).
TEST_F(RunLog, NeverWritesThroughANameLeadingElsewhere) {
  constexpr char16_t kSystemFile[] = u"C:\\Windows\\System32\\drivers\\etc\\hosts";
  constexpr char16_t kOld[] = u"C:\\WINPE\\localwinpe.log.old";
  struct Case {
    const char* name;
    const char16_t* planted;
    bool hardLink;
    bool full;  // the log is at its limit, so the line moves it to .old first
    const char* logged;
  };
  for (const Case& c :
       {Case{"the log a link", kLog, false, false,
             "package file C:\\WINPE\\localwinpe.log refused (a link): removed\r\n"},
        Case{"the log a second name", kLog, true, false,
             "package file C:\\WINPE\\localwinpe.log refused (a file of 2 names): removed\r\n"},
        Case{".old a link", kOld, false, true,
             "package file C:\\WINPE\\localwinpe.log.old refused (a link): removed\r\n"},
        Case{".old a second name", kOld, true, true,
             "package file C:\\WINPE\\localwinpe.log.old refused (a file of 2 names): "
             "removed\r\n"}}) {
    SCOPED_TRACE(c.name);
    SimMachine machine;
    ScopedPlatform on(machine);
    AddPlainVolumes(machine);
    ResetRunLog();
    ASSERT_TRUE(machine.PutFile(kSystemFile, "127.0.0.1 localhost"));
    // Only administrators may change it, as the planted name does: only the names tell it apart.
    FileSecurity systemOnly = PackageFolderSecurity();
    systemOnly.owner = kSidSystem;
    ASSERT_TRUE(machine.PutSecurity(kSystemFile, systemOnly));
    ASSERT_TRUE(machine.files().CreateDirectoryWithSecurity(u"C:\\WINPE", PackageFolderSecurity()));
    if (c.full) {
      ASSERT_TRUE(machine.PutFile(kLog, std::string(kRunLogLimitBytes - 10, 'x')));
    }
    ASSERT_TRUE(c.hardLink ? machine.PutHardLink(c.planted, kSystemFile)
                           : machine.PutLink(c.planted, kSystemFile, false));
    const FileSecurity systemSecurity = *machine.SecurityOf(kSystemFile);

    SetRunLogDrive(u'C');
    LogLine(u"a line");
    EXPECT_TRUE(PendingRunLogLines().empty());
    EXPECT_EQ(machine.FileBytes(kSystemFile), "127.0.0.1 localhost");
    EXPECT_EQ(machine.SecurityOf(kSystemFile), systemSecurity);
    const std::string text = machine.FileBytes(kLog).value_or("");
    EXPECT_NE(std::string::npos, text.find("a line\r\n")) << text;
    EXPECT_NE(std::string::npos, text.find(c.logged)) << text;
    EXPECT_EQ(ValueOf(machine.files().GetFileAttributes(kLog)).value_or(0) &
                  win::FILE_ATTRIBUTE_REPARSE_POINT_,
              0u);
    if (c.full) {
      EXPECT_EQ(machine.FileBytes(kOld), std::string(kRunLogLimitBytes - 10, 'x'));
    }
    ResetRunLog();
  }
}

}  // namespace
}  // namespace lwp
