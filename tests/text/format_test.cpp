/*
 * Checks the printf-like formatter through three entries: Format returns a string, FormatInto
 * takes a buffer with its size, and FormatToBuffer takes the size from the array. The buffer forms
 * cut the text to fit but return the length the whole text would have had, so a result not below
 * the size means it was cut.
 */
#include "text/format.h"

#include <gtest/gtest.h>

#include <cstring>

namespace lwp {
namespace {

std::u16string Fmt(const char16_t* format, std::initializer_list<FormatArg> args) {
  return Format(format, args);
}

// The width in %02d is a minimum: 5 becomes 05, but 100 keeps its three digits. Likewise %4s pads
// on the left and %-4s on the right.
TEST(FormatToBuffer, ConversionsTheProgramUses) {
  struct Case {
    std::u16string expected, got;
  } cases[] = {
      {u"HD2:SSD512 (476GB) UEFI+GPT",
       Fmt(u"HD%d:%s (%dGB)%s%s", {2, u"SSD512", 476, u" UEFI", u"+GPT"})},
      {u"请您确认:引导盘:Z:\\ 系统盘:C:\\",
       Fmt(u"请您确认:引导盘:%c:\\ 系统盘:%c:\\", {u'Z', u'C'})},
      {u"正在下载 WINPE(05%) 请稍后...", Fmt(u"正在下载 %s(%02d%%) 请稍后...", {u"WINPE", 5})},
      {u"正在下载 WINPE(100%) 请稍后...", Fmt(u"正在下载 %s(%02d%%) 请稍后...", {u"WINPE", 100})},
      {u"100.00MB", Fmt(u"%.2f%s", {100.0f, u"MB"})},
      {u"1023.00B", Fmt(u"%.2f%s", {1023.0, u"B"})},
      {u"CBF43926", Fmt(u"%X", {0xCBF43926u})},
      {u"-7 4294967295", Fmt(u"%d %u", {-7, 0xFFFFFFFFu})},
      {u"BCD00000000\\Objects\\{A}\\Elements\\12000004",
       Fmt(u"BCD00000000\\Objects\\%s\\Elements\\%08X", {u"{A}", 0x12000004u})},
      {u"[  ab][ab  ]", Fmt(u"[%4s][%-4s]", {u"ab", u"ab"})},
      {u"(C:\\)", Fmt(u"(%c:\\)", {u'C'})},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, c.got);
}

TEST(FormatToBuffer, NeverWritesPastTheBufferAndAlwaysTerminates) {
  // Each buffer size the program uses, with a guard area after it that must stay untouched.
  const std::u16string longText(400, u'字');
  for (size_t size : {size_t{260}, size_t{64}, size_t{32}}) {
    std::u16string storage(size + 8, u'#');
    // With size 260, 259 characters are stored and the NUL goes to index 259, yet the result is
    // still 400.
    int wanted = FormatInto(storage.data(), size, u"%s", {longText.c_str()});
    EXPECT_EQ(400, wanted) << size;
    EXPECT_EQ(u'\0', storage[size - 1]) << size;
    EXPECT_EQ(std::u16string(size - 1, u'字'), std::u16string(storage.c_str())) << size;
    EXPECT_EQ(std::u16string(8, u'#'), storage.substr(size)) << size;
  }
}

TEST(FormatToBuffer, FixedArraysTakeTheirOwnSize) {
  char16_t label[32];
  // 31 and 4 characters make 35 wanted; the array of 32 keeps the first 31 and the NUL.
  EXPECT_EQ(35, FormatToBuffer(label, u"%s%s", {u"0123456789012345678901234567890", u"1234"}));
  EXPECT_EQ(31u, std::char_traits<char16_t>::length(label));
  char16_t exact[5];
  // Four characters and the NUL fill the five units exactly, so nothing is cut.
  EXPECT_EQ(4, FormatToBuffer(exact, u"%c:\\%s", {u'D', u"x"}));
  EXPECT_EQ(std::u16string(u"D:\\x"), exact);
}

TEST(FormatToBuffer, MissingArgumentsAndStrayPercentsAreHarmless) {
  // A %d without an argument prints 0, a lone or unknown conversion is copied as it stands, and a
  // null string prints nothing.
  EXPECT_EQ(u"a0b", Fmt(u"a%db", {}));
  EXPECT_EQ(u"a%", Fmt(u"a%", {}));
  EXPECT_EQ(u"%q", Fmt(u"%q", {1}));
  EXPECT_EQ(u"()", Fmt(u"(%s)", {static_cast<const char16_t*>(nullptr)}));
}

}  // namespace
}  // namespace lwp
