/*
 * Turns the text of layout attributes into numbers, rectangles, sizes, colours, flags and image
 * references. Malformed text gives nullopt rather than a partial value, so a caller can tell a bad
 * attribute from a zero one. Rectangles, sizes and the numeric parts of an image reference all go
 * through ParseIntList, which leaves each item to ParseInt; no state is kept between calls.
 */
#include "kit/attributes.h"

#include "text/hex.h"

namespace lwp::kit {

namespace {

std::u16string_view Trim(std::u16string_view s) {
  while (!s.empty() && (s.front() == u' ' || s.front() == u'\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == u' ' || s.back() == u'\t')) s.remove_suffix(1);
  return s;
}

// Blanks are allowed around the number but not between sign and digits.
std::optional<int> ParseInt(std::u16string_view s) {
  s = Trim(s);
  bool negative = false;
  if (!s.empty() && (s.front() == u'-' || s.front() == u'+')) {
    negative = s.front() == u'-';
    s.remove_prefix(1);
  }
  // Nine digits at most, leading zeros counted, keep v within 999999999, so the loop cannot
  // overflow a 32-bit int.
  if (s.empty() || s.size() > 9)
    return std::nullopt;
  int v = 0;
  for (char16_t c : s) {
    if (c < u'0' || c > u'9')
      return std::nullopt;
    v = v * 10 + (c - u'0');
  }
  return negative ? -v : v;
}

}  // namespace

std::optional<std::vector<int>> ParseIntList(std::u16string_view value) {
  std::vector<int> out;
  if (Trim(value).empty())
    return std::nullopt;
  size_t start = 0;
  while (true) {
    size_t comma = value.find(u',', start);
    // An empty item fails in ParseInt, so "1,,2" and the trailing comma of "1,2," reject the whole
    // list.
    auto item = ParseInt(value.substr(
        start, comma == std::u16string_view::npos ? std::u16string_view::npos : comma - start));
    if (!item)
      return std::nullopt;
    out.push_back(*item);
    if (comma == std::u16string_view::npos)
      break;
    start = comma + 1;
  }
  return out;
}

std::optional<Rect> ParseRect(std::u16string_view value) {
  auto v = ParseIntList(value);
  if (!v || v->size() > 4)
    return std::nullopt;
  // Values left out on the right become 0: "5,10" reads as {5, 10, 0, 0}.
  v->resize(4, 0);
  return Rect{(*v)[0], (*v)[1], (*v)[2], (*v)[3]};
}

std::optional<Size> ParseSize(std::u16string_view value) {
  auto v = ParseIntList(value);
  if (!v || v->size() != 2)
    return std::nullopt;
  return Size{(*v)[0], (*v)[1]};
}

std::optional<Color> ParseColor(std::u16string_view value) {
  value = Trim(value);
  if (!value.empty() && value.front() == u'#') {
    value.remove_prefix(1);
  } else if (value.size() > 2 && value[0] == u'0' && (value[1] == u'x' || value[1] == u'X')) {
    value.remove_prefix(2);
  } else {
    return std::nullopt;
  }
  if (value.size() != 6 && value.size() != 8)
    return std::nullopt;
  Color c = 0;
  for (char16_t ch : value) {
    int d = HexDigitValue(ch);
    if (d < 0)
      return std::nullopt;
    // Each digit shifts the earlier ones up four bits. Six digits leave the top byte clear for the
    // opaque alpha set below, so "#FF8000" becomes 0xFFFF8000; eight digits bring their own alpha
    // first.
    c = (c << 4) | Color(d);
  }
  if (value.size() == 6)
    c |= 0xFF000000u;
  return c;
}

std::optional<bool> ParseBool(std::u16string_view value) {
  value = Trim(value);
  if (value == u"true" || value == u"1")
    return true;
  if (value == u"false" || value == u"0")
    return false;
  return std::nullopt;
}

std::optional<ImageRef> ParseImageRef(std::u16string_view value) {
  ImageRef ref;
  value = Trim(value);
  // Without an equals sign the whole value is the file name, and even an empty one is accepted,
  // unlike in the pair form.
  if (value.find(u'=') == std::u16string_view::npos) {
    ref.file = std::u16string(value);
    return ref;
  }
  // key='value' pairs separated by blanks.
  size_t i = 0;
  while (i < value.size()) {
    while (i < value.size() && value[i] == u' ') ++i;
    if (i >= value.size())
      break;
    size_t eq = value.find(u'=', i);
    if (eq == std::u16string_view::npos || eq + 1 >= value.size() || value[eq + 1] != u'\'')
      return std::nullopt;
    size_t close = value.find(u'\'', eq + 2);
    if (close == std::u16string_view::npos)
      return std::nullopt;
    std::u16string_view key = Trim(value.substr(i, eq - i));
    // For file='a.png', eq is 4 and close is 11, so the value is the 5 characters from index 6 and
    // the scan resumes at 12.
    std::u16string_view v = value.substr(eq + 2, close - eq - 2);
    if (key == u"file") {
      ref.file = std::u16string(v);
    } else if (key == u"source" || key == u"dest" || key == u"corner") {
      auto r = ParseRect(v);
      if (!r)
        return std::nullopt;
      (key == u"source" ? ref.source : key == u"dest" ? ref.dest : ref.corners) = *r;
    } else if (key == u"fade") {
      auto f = ParseIntList(v);
      if (!f || f->size() != 1 || (*f)[0] < 0 || (*f)[0] > 255)
        return std::nullopt;
      ref.fade = (*f)[0];
    } else {
      return std::nullopt;
    }
    i = close + 1;
  }
  if (ref.file.empty())
    return std::nullopt;
  // Copied after the loop so that corner may stand anywhere among the pairs.
  ref.destCorners = ref.corners;
  return ref;
}

}  // namespace lwp::kit
