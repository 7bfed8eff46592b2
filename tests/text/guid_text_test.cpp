/*
 * Checks the conversions of a Guid to and from its 16 bytes and its braced text form. Text is made
 * in upper case but read in either case, so parsing and formatting again normalises it.
 * ParseGuidText answers an empty optional for whatever is not exactly that form.
 */
#include "text/guid_text.h"

#include <gtest/gtest.h>

namespace lwp {
namespace {

TEST(GuidText, MakesTheRegistryFormInUpperCase) {
  // The first three fields are little-endian, so 2c 86 ea 9d reads as 9DEA862C; the last eight
  // bytes keep their order.
  const uint8_t bytes[16] = {0x2c, 0x86, 0xea, 0x9d, 0xdd, 0x5c, 0x70, 0x4e,
                             0xac, 0xc1, 0xf3, 0x2b, 0x34, 0x4d, 0x47, 0x95};
  std::u16string text = GuidText(Guid::FromBytes(bytes));
  EXPECT_EQ(u"{9DEA862C-5CDD-4E70-ACC1-F32B344D4795}", text);
  EXPECT_EQ(kGuidTextLength, text.size());
}

TEST(GuidText, ReadsWhatItMakesAndLowerCaseStoreKeys) {
  auto g = ParseGuidText(u"{9dea862c-5cdd-4e70-acc1-f32b344d4795}");
  ASSERT_TRUE(g);
  EXPECT_EQ(0x9dea862cu, g->data1);
  EXPECT_EQ(0x5cdd, g->data2);
  EXPECT_EQ(0x4e70, g->data3);
  EXPECT_EQ(0xac, g->data4[0]);
  EXPECT_EQ(0x95, g->data4[7]);
  EXPECT_EQ(u"{9DEA862C-5CDD-4E70-ACC1-F32B344D4795}", GuidText(*g));
  // All zeros is a valid parse, so failure must be read from the optional and not from IsZero.
  auto zero = ParseGuidText(u"{00000000-0000-0000-0000-000000000000}");
  ASSERT_TRUE(zero);
  EXPECT_TRUE(zero->IsZero());
}

TEST(GuidText, RejectsAnythingButTheBracedForm) {
  // The moved dash and the space cases still have 38 characters, so a length check alone would let
  // them through.
  const char16_t* bad[] = {
      nullptr,
      u"",
      u"9dea862c-5cdd-4e70-acc1-f32b344d4795",     // no braces
      u"{9dea862c-5cdd-4e70-acc1-f32b344d4795",    // no closing brace
      u"{9dea862c-5cdd-4e70-acc1-f32b344d4795}x",  // trailing text
      u"{9dea862c5cdd-4e70-acc1-f32b344d47950}",   // dash moved
      u"{9dea862g-5cdd-4e70-acc1-f32b344d4795}",   // not hex
      u"{9dea862c-5cdd-4e70-acc1-f32b344d479}",    // one digit short
      u"(9dea862c-5cdd-4e70-acc1-f32b344d4795)",   // other brackets
      u"{ 9dea862-5cdd-4e70-acc1-f32b344d4795}",   // space
  };
  for (const char16_t* text : bad) EXPECT_FALSE(ParseGuidText(text)) << (text ? "text" : "null");
}

TEST(GuidText, ByteLayoutIsTheWindowsMemoryOrder) {
  // The values are chosen so that the bytes in memory count from 1 to 16: 0x04030201 is stored as
  // 1, 2, 3, 4.
  Guid g{0x04030201, 0x0605, 0x0807, {9, 10, 11, 12, 13, 14, 15, 16}};
  uint8_t bytes[16];
  g.ToBytes(bytes);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(i + 1, bytes[i]);
  EXPECT_EQ(g, Guid::FromBytes(bytes));
}

}  // namespace
}  // namespace lwp
