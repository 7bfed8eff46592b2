/*
 * Checks how raw bytes are read as little-endian UTF-16, either as a list of strings or as one
 * text. Both readers take bytes in pairs, accept data that lacks its final NUL and never count a
 * left-over odd byte as a character.
 */
#include "text/utf16_bytes.h"

#include <gtest/gtest.h>

namespace lwp {
namespace {

std::vector<uint8_t> Bytes(std::initializer_list<uint8_t> bytes) {
  return bytes;
}

// Where a list ends decides which objects a boot list names: every reader must agree on it.
TEST(MultiStringsOfBytes, EndsAtTheFirstEmptyStringOrTheData) {
  // In the empty-string case the units are a, NUL, NUL, b, NUL: the second NUL ends the list, so b
  // is not reported.
  struct Case {
    const char* what;
    std::vector<uint8_t> data;
    std::vector<std::u16string> strings;
  } cases[] = {
      {"as written", MultiStringBytes({u"ab", u"c"}), {u"ab", u"c"}},
      {"no data", {}, {}},
      {"only the terminator", Bytes({0, 0}), {}},
      {"an empty string ends the list", Bytes({'a', 0, 0, 0, 0, 0, 'b', 0, 0, 0}), {u"a"}},
      {"the last string without its NUL", Bytes({'a', 0, 0, 0, 'b', 0}), {u"a", u"b"}},
      {"an odd last byte is no unit", Bytes({'a', 0, 'b'}), {u"a"}},
      {"units above ASCII", Utf16Bytes(u"\u4e2d\u6587"), {u"\u4e2d\u6587"}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.strings, MultiStringsOfBytes(c.data)) << c.what;
}

TEST(TextOfBytes, StopsAtTheFirstNulOrTheData) {
  EXPECT_EQ(u"ab", TextOfBytes(Utf16Bytes(u"ab")));
  EXPECT_EQ(u"ab", TextOfBytes(Utf16Bytes(u"ab", false)));
  EXPECT_EQ(u"a", TextOfBytes(Bytes({'a', 0, 0, 0, 'b', 0})));
  // The third byte has no partner and is dropped, leaving only the first unit.
  EXPECT_EQ(u"a", TextOfBytes(Bytes({'a', 0, 'b'})));
  EXPECT_EQ(u"", TextOfBytes({}));
}

}  // namespace
}  // namespace lwp
