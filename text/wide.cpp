/*
 * Measures, copies, compares and converts UTF-16 text. The comparison folds both sides one unit at
 * a time and needs no locale. The UTF-8 converters work on whole code points, joining surrogate
 * pairs on the way out and splitting them again on the way in.
 */
#include "text/wide.h"

namespace lwp {

size_t WideLength(const char16_t* text) {
  size_t n = 0;
  if (text)
    while (text[n]) ++n;
  return n;
}

std::optional<std::u16string> DuplicateWide(const char16_t* text) {
  if (!text || !*text)
    return std::nullopt;
  return std::u16string(text);
}

namespace {
char16_t FoldLower(char16_t c) {
  // 0xC0-0xDE are the Latin-1 capitals, whose small forms lie 0x20 higher; 0xD7 among them is the
  // multiplication sign and has no case.
  if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
    return c + 0x20;
  return c;
}
}  // namespace

int CompareIgnoreCase(const char16_t* a, const char16_t* b) {
  // A null sorts before any text, and two nulls are equal.
  if (!a || !b)
    return a == b ? 0 : (a ? 1 : -1);
  for (;; ++a, ++b) {
    char16_t x = FoldLower(*a), y = FoldLower(*b);
    // Folding decides the order too: '_' (0x5F) comes before 'A', which is compared as 'a' (0x61).
    if (x != y)
      return x < y ? -1 : 1;
    if (!x)
      return 0;
  }
}

std::u16string WidenAscii(const std::string& ascii) {
  std::u16string r;
  r.reserve(ascii.size());
  // unsigned char keeps a byte above 0x7F from being sign-extended: 0xE9 stays 0x00E9 instead of
  // 0xFFE9.
  for (unsigned char c : ascii) r.push_back(c);
  return r;
}

std::string ToUtf8(const std::u16string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600; ++i uses up the second unit.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[++i] - 0xDC00);
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

std::u16string FromUtf8(const std::string& text) {
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    unsigned char c = text[i];
    uint32_t cp;
    int extra;
    if (c < 0x80)
      cp = c, extra = 0;
    else if ((c & 0xE0) == 0xC0)
      cp = c & 0x1F, extra = 1;
    else if ((c & 0xF0) == 0xE0)
      cp = c & 0x0F, extra = 2;
    else if ((c & 0xF8) == 0xF0)
      cp = c & 0x07, extra = 3;
    else
      cp = 0xFFFD, extra = 0;
    ++i;
    for (int k = 0; k < extra; ++k, ++i) {
      // The byte that breaks a sequence is not consumed, so C3 41 gives U+FFFD and then 'A'.
      if (i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
        cp = 0xFFFD;
        break;
      }
      cp = (cp << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

}  // namespace lwp
