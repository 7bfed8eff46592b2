// The program's command line and console through the host backend: the arguments after the
// program's name, split the way Windows programs split them, and console lines recorded in the
// order they were printed, from any thread.
#include <thread>

#include "kit/command_line.h"
#include "kit/headless/events.h"
#include "kit_fixture.h"
#include "text/wide.h"

namespace lwp::kit::testing {
namespace {

TEST(CommandLineTest, ArgumentsFollowTheProgramName) {
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"localwinpe.exe /remove", u"/remove"},
      {u"\"C:\\Program Files\\lwp\\localwinpe.exe\"  /install /restart", u"/install /restart"},
      {u"\"C:\\a b\\x.exe\"/remove", u"/remove"},  // a quoted name ends at its quote
      {u"C:\\tools\\x.exe\t/?", u"/?"},
      {u"localwinpe.exe", u""},
      {u"\"unterminated name", u""},
      {u"", u""},
  };
  for (const auto& [line, expected] : cases) EXPECT_EQ(ArgumentsOf(line), expected) << ToUtf8(line);
}

TEST(CommandLineTest, WordsSplitTheWayWindowsProgramsSplitThem) {
  using Words = std::vector<std::u16string>;
  const std::pair<const char16_t*, Words> cases[] = {
      {u"/remove /keep-files", {u"/remove", u"/keep-files"}},
      {u"  /install\t\t/restart  ", {u"/install", u"/restart"}},
      {u"\"a b\" c", {u"a b", u"c"}},
      {u"x\"y z\"w", {u"xy zw"}},                // quotes group inside a word
      {u"\"\"", {u""}},                          // an empty quoted word is a word
      {u"\"say \"\"hi\"\"\"", {u"say \"hi\""}},  // two quotes inside quotes: one literal
      {u"a\\\\b", {u"a\\\\b"}},                  // backslashes without a quote stay
      {u"a\\\\\"b c\"", {u"a\\b c"}},            // 2n backslashes and a quote: n, quote acts
      {u"a\\\"b c", {u"a\"b", u"c"}},            // 2n+1: n and a literal quote
      {u"C:\\dir\\ x", {u"C:\\dir\\", u"x"}},
      {u"", {}},
  };
  for (const auto& [arguments, expected] : cases)
    EXPECT_EQ(SplitArguments(arguments), expected) << ToUtf8(arguments);
}

class ConsoleTest : public KitTest {};

TEST_F(ConsoleTest, ProgramArgumentsComeFromTheBackendsCommandLine) {
  EXPECT_TRUE(ProgramArguments().empty());  // "localwinpe.exe" alone
  backend.SetCommandLine(u"localwinpe.exe /remove \"/keep-files\"");
  EXPECT_EQ(ProgramArguments(), (std::vector<std::u16string>{u"/remove", u"/keep-files"}));
}

TEST_F(ConsoleTest, LinesAreRecordedInOrderFromEveryThreadUntilTheProcessEnds) {
  ConsolePrint(u"本地WINPE安装程序");
  ConsolePrint(u"usage:\r\n  /remove\n");  // several lines at once; a final line end is a line
  std::thread worker([] {
    for (int i = 0; i < 200; ++i) ConsolePrint(u"worker " + WidenAscii(std::to_string(i).c_str()));
  });
  for (int i = 0; i < 200; ++i) ConsolePrint(u"ui " + WidenAscii(std::to_string(i).c_str()));
  worker.join();
  backend.EndProcess(0);
  ConsolePrint(u"after the end");

  std::vector<KitEvent> lines = backend.EventsOf(KitEvent::Kind::ConsoleLine);
  ASSERT_EQ(lines.size(), 4u + 400u);
  EXPECT_EQ(lines[0].text, u"本地WINPE安装程序");
  EXPECT_EQ(lines[1].text, u"usage:");
  EXPECT_EQ(lines[2].text, u"  /remove");
  EXPECT_EQ(lines[3].text, u"");
  int nextWorker = 0, nextUi = 0;
  for (size_t i = 4; i < lines.size(); ++i) {
    std::string text = ToUtf8(lines[i].text);
    if (text.rfind("worker ", 0) == 0)
      EXPECT_EQ(text, "worker " + std::to_string(nextWorker++));
    else
      EXPECT_EQ(text, "ui " + std::to_string(nextUi++));
  }
  EXPECT_EQ(DescribeEvent(lines[0]), "[00:00.000] console \"本地WINPE安装程序\"");
}

}  // namespace
}  // namespace lwp::kit::testing
