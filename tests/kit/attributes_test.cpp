// Attribute values of the layouts: the forms the layouts use and the ones that must be refused.
#include <gtest/gtest.h>

#include "kit/attributes.h"
#include "kit_fixture.h"
#include "text/wide.h"

namespace lwp::kit {
namespace {

// Numbers left out count as 0, so "20,16" gives {20, 16, 0, 0}. An empty optional differs from
// every Rect, even an all-zero one, so one comparison covers both accepted and refused text.
TEST(AttributesTest, RectanglesTakeOneToFourNumbers) {
  struct Case {
    const char16_t* text;
    std::optional<Rect> rect;
  } cases[] = {
      {u"10", Rect{10, 0, 0, 0}},
      {u"20,16", Rect{20, 16, 0, 0}},
      {u"25,70,15", Rect{25, 70, 15, 0}},
      {u"1,1,771,543", Rect{1, 1, 771, 543}},
      {u"0,0,0,-1", Rect{0, 0, 0, -1}},
      {u" 5 , 6 ", Rect{5, 6, 0, 0}},
      {u"", std::nullopt},
      {u"1,2,3,4,5", std::nullopt},
      {u"1,,2", std::nullopt},
      {u"1x", std::nullopt},
      {u"9999999999", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseRect(c.text), c.rect) << ToUtf8(c.text);
}

TEST(AttributesTest, ColoursAreArgbWithOpaqueShortForm) {
  // Comparing the optional itself also checks that a value is there: fully transparent black is 0,
  // yet it must not be confused with a refusal. Six digits get FF as their alpha.
  EXPECT_EQ(ParseColor(u"#FF666666"), 0xFF666666u);
  EXPECT_EQ(ParseColor(u"#00000000"), 0x00000000u);
  EXPECT_EQ(ParseColor(u"#F1F2F6"), 0xFFF1F2F6u);
  EXPECT_EQ(ParseColor(u"0x80ffffff"), 0x80FFFFFFu);
  for (const char16_t* bad : {u"FF666666", u"#FFF", u"#GG000000", u""})
    EXPECT_FALSE(ParseColor(bad)) << ToUtf8(bad);
}

TEST(AttributesTest, ImageReferences) {
  auto plain = ParseImageRef(u"logo.png");
  // ASSERT ends the test here, since the lines below dereference the optional.
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->file, u"logo.png");
  EXPECT_EQ(plain->fade, 255);
  EXPECT_TRUE(plain->source.IsEmpty());

  auto full = ParseImageRef(
      u"file='labBk.png' fade='150' corner='10,2,10,2' source='1,1,771,543' dest='270,4,294,28'");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->file, u"labBk.png");
  EXPECT_EQ(full->fade, 150);
  // The extra parentheses keep the preprocessor from splitting the braces' commas into macro
  // arguments.
  EXPECT_EQ(full->corners, (Rect{10, 2, 10, 2}));
  EXPECT_EQ(full->source, (Rect{1, 1, 771, 543}));
  EXPECT_EQ(full->dest, (Rect{270, 4, 294, 28}));

  // Refused in turn: a fade above 255, an unknown name, no file, an unclosed quote and an unquoted
  // value.
  for (const char16_t* bad : {u"file='a.png' fade='300'", u"file='a.png' size='3'", u"fade='100'",
                              u"file='a.png", u"file=a.png"})
    EXPECT_FALSE(ParseImageRef(bad)) << ToUtf8(bad);
}

}  // namespace
}  // namespace lwp::kit
