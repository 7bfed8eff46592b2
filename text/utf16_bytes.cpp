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

}  // namespace

std::vector<uint8_t> Utf16Bytes(const std::u16string& text, bool withNul) {
  std::vector<uint8_t> out;
  Append(out, text, withNul);
  return out;
}

std::vector<uint8_t> MultiStringBytes(const std::vector<std::u16string>& strings) {
  std::vector<uint8_t> out;
  for (const std::u16string& s : strings) Append(out, s, true);
  out.insert(out.end(), {0, 0});
  return out;
}

}  // namespace lwp
