/*
 * Checks the conversions between UTF-16 and the ANSI code page, which they take from the simulated
 * machine that each test sets up first.
 */
#include <gtest/gtest.h>

#include "system/code_page.h"
#include "tests/support/machine.h"

namespace lwp {
namespace {

TEST(CodePage, ChineseTextRoundTripsThroughCodePage936) {
  InstalledMachine machine;  // 936 unless a machine says otherwise
  auto ansi = WideToAnsi(u"本地WINPE安装程序");
  ASSERT_TRUE(ansi);
  // GBK: two bytes per Chinese character, ASCII as it is.
  EXPECT_EQ(std::string("\xB1\xBE\xB5\xD8"), ansi->substr(0, 4));
  EXPECT_EQ(std::string("WINPE"), ansi->substr(4, 5));
  // Two Chinese characters, five ASCII letters, then four more Chinese characters: 17 bytes.
  EXPECT_EQ(4u + 5u + 8u, ansi->size());
  auto back = AnsiToWide(ansi->c_str());
  ASSERT_TRUE(back);
  EXPECT_EQ(u"本地WINPE安装程序", *back);
}

TEST(CodePage, TheMachinesCodePageDecides) {
  InstalledMachine machine;
  machine->SetAnsiCodePage(1252);
  // A lone 0xE9 is a whole character in 1252, but in 936 it would be the first half of a pair.
  auto wide = AnsiToWide("caf\xE9");
  ASSERT_TRUE(wide);
  EXPECT_EQ(u"caf\u00E9", *wide);
}

TEST(CodePage, NothingForNullOrEmptyInput) {
  InstalledMachine machine;
  EXPECT_FALSE(WideToAnsi(nullptr));
  EXPECT_FALSE(WideToAnsi(u""));
  EXPECT_FALSE(AnsiToWide(nullptr));
  EXPECT_FALSE(AnsiToWide(""));
}

}  // namespace
}  // namespace lwp
