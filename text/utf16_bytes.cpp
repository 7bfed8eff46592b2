/*
 * Packs UTF-16 texts into bytes and unpacks them, with the byte order kept in one place for each
 * direction: Append writes the low byte first and UnitAt reads it back that way.
 */
#include "text/utf16_bytes.h"

namespace lwp {

namespace {

void Append(std::vector<uint8_t>& out, const std::u16string& text, bool withNul) {
  for (char16_t unit : text) {
    out.push_back(static_cast<uint8_t>(unit));
    out.push_back(static_cast<uint8_t>(unit >> 8));
  }
  if (withNul)
    out.insert(out.end(), {0, 0});
}

char16_t UnitAt(const std::vector<uint8_t>& data, size_t at) {
  return static_cast<char16_t>(data[at] | data[at + 1] << 8);
}

}  // namespace

std::vector<uint8_t> Utf16Bytes(const std::u16string& text, bool withNul) {
  std::vector<uint8_t> out;
  Append(out, text, withNul);
  return out;
}

std::vector<uint8_t> MultiStringBytes(const std::vector<std::u16string>& strings) {
  std::vector<uint8_t> out;
  for (const std::u16string& s : strings) Append(out, s, true);
  // Ends the list; {"a", "b"} makes 10 bytes and an empty list just these 2.
  out.insert(out.end(), {0, 0});
  return out;
}

std::u16string TextOfBytes(const std::vector<uint8_t>& data) {
  std::u16string text;
  // i + 1 < size covers empty data, where size - 1 would wrap.
  for (size_t i = 0; i + 1 < data.size() && UnitAt(data, i) != 0; i += 2)
    text.push_back(UnitAt(data, i));
  return text;
}

std::vector<std::u16string> MultiStringsOfBytes(const std::vector<uint8_t>& data) {
  std::vector<std::u16string> out;
  std::u16string current;
  for (size_t i = 0; i + 1 < data.size(); i += 2) {
    const char16_t unit = UnitAt(data, i);
    if (unit != 0) {
      current.push_back(unit);
      continue;
    }
    if (current.empty())
      break;  // the list's end
    out.push_back(std::move(current));
    // A moved-from string has no specified content, so it is emptied before the next one is
    // gathered.
    current.clear();
  }
  if (!current.empty())
    out.push_back(std::move(current));
  return out;
}

}  // namespace lwp
