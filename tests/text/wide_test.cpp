/*
 * Checks wide-text helpers without setting up a machine: DuplicateWide yields an empty optional
 * for null or empty input, and CompareIgnoreCase answers 0 only for texts equal apart from letter
 * case.
 */
#include <gtest/gtest.h>

#include "text/wide.h"

namespace lwp {
namespace {

TEST(DuplicateWide, CopiesTextAndRefusesNullOrEmpty) {
  EXPECT_EQ(u"{ABC}", DuplicateWide(u"{ABC}").value());
  EXPECT_FALSE(DuplicateWide(nullptr));
  EXPECT_FALSE(DuplicateWide(u""));
}

TEST(CompareIgnoreCase, FoldsLettersOnly) {
  EXPECT_EQ(0, CompareIgnoreCase(u"Brackwell-WinPE", u"BRACKWELL-winpe"));
  EXPECT_EQ(0, CompareIgnoreCase(u"{9dea862c-5cdd}", u"{9DEA862C-5CDD}"));
  EXPECT_NE(0, CompareIgnoreCase(u"\\Windows", u"\\Windows2"));
  EXPECT_NE(0, CompareIgnoreCase(u"本地", u"本的"));
}

}  // namespace
}  // namespace lwp
