/*
 * Checks the conversions between UTF-16 and the machine's ANSI code page in both directions, then
 * copying and case-blind comparison of wide text. The conversion tests first create an
 * InstalledMachine, whose code page decides what the bytes mean. Failure shows as an empty
 * optional, so results are asserted before they are dereferenced.
 */
#include <gtest/gtest.h>

#include "tests/support/machine.h"
#include "text/wide.h"

namespace lwp {
namespace {

TEST(CodePage, ChineseTextRoundTripsThroughCodePage936) {
  InstalledMachine machine;  // 936 unless a machine says otherwise
  auto ansi = WideToAnsi(u"本地WINPE安装程序");
  ASSERT_TRUE(ansi);
  // GBK: two bytes per Chinese character, ASCII as it is.
  EXPECT_EQ(std::string("\xB1\xBE\xB5\xD8"), ansi->substr(0, 4));
  EXPECT_EQ(std::string("WINPE"), ansi->substr(4, 5));
  // Two characters give 4 bytes, WINPE gives 5 and the last four characters give 8: 17 bytes in
  // all.
  EXPECT_EQ(4u + 5u + 8u, ansi->size());
  auto back = AnsiToWide(ansi->c_str());
  ASSERT_TRUE(back);
  EXPECT_EQ(u"本地WINPE安装程序", *back);
}

TEST(CodePage, TheMachinesCodePageDecides) {
  InstalledMachine machine;
  // In code page 1252 the byte E9 is a whole character, while in 936 it would be the first half of
  // a pair.
  machine->SetAnsiCodePage(1252);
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

TEST(DuplicateWide, CopiesTextAndRefusesNullOrEmpty) {
  EXPECT_EQ(u"{ABC}", DuplicateWide(u"{ABC}").value());
  EXPECT_FALSE(DuplicateWide(nullptr));
  EXPECT_FALSE(DuplicateWide(u""));
}

TEST(CompareIgnoreCase, FoldsLettersOnly) {
  EXPECT_EQ(0, CompareIgnoreCase(u"Brackwell-WinPE", u"BRACKWELL-winpe"));
  EXPECT_EQ(0, CompareIgnoreCase(u"{9dea862c-5cdd}", u"{9DEA862C-5CDD}"));
  // A common prefix is not enough: the extra 2 at the end makes the texts differ.
  EXPECT_NE(0, CompareIgnoreCase(u"\\Windows", u"\\Windows2"));
  EXPECT_NE(0, CompareIgnoreCase(u"本地", u"本的"));
}

}  // namespace
}  // namespace lwp
