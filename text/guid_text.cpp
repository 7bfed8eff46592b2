/*
 * Turns a Guid into its braced registry text and back. GuidText prints the fields as numbers,
 * which puts them in reading order whatever the memory layout. ParseGuidText settles length and
 * punctuation first, so ReadHex can then index fixed positions without meeting the end of the
 * text.
 */
#include "text/guid_text.h"

#include "text/format.h"
#include "text/hex.h"

namespace lwp {

std::u16string GuidText(const Guid& g) {
  return Format(
      u"{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
      {g.data1, unsigned(g.data2), unsigned(g.data3), unsigned(g.data4[0]), unsigned(g.data4[1]),
       unsigned(g.data4[2]), unsigned(g.data4[3]), unsigned(g.data4[4]), unsigned(g.data4[5]),
       unsigned(g.data4[6]), unsigned(g.data4[7])});
}

namespace {

// Reads `digits` hex digits at text[pos]; false on a non-hex unit.
bool ReadHex(const char16_t* text, size_t pos, int digits, uint64_t& out) {
  out = 0;
  for (int i = 0; i < digits; ++i) {
    int v = HexDigitValue(text[pos + i]);
    if (v < 0)
      return false;
    // Each digit moves the earlier ones up four bits: "1A" gives 1, then 1 * 16 + 10 = 26.
    out = out << 4 | static_cast<uint64_t>(v);
  }
  return true;
}
}  // namespace

std::optional<Guid> ParseGuidText(const char16_t* text) {
  if (!text)
    return std::nullopt;
  // Stops at the first NUL, so a short text is not read past its end by the fixed indexes below.
  for (size_t i = 0; i < kGuidTextLength; ++i)
    if (!text[i])
      return std::nullopt;
  if (text[kGuidTextLength] != 0)
    return std::nullopt;
  if (text[0] != u'{' || text[37] != u'}' || text[9] != u'-' || text[14] != u'-' ||
      text[19] != u'-' || text[24] != u'-')
    return std::nullopt;

  Guid g;
  uint64_t v;
  if (!ReadHex(text, 1, 8, v))
    return std::nullopt;
  g.data1 = static_cast<uint32_t>(v);
  if (!ReadHex(text, 10, 4, v))
    return std::nullopt;
  g.data2 = static_cast<uint16_t>(v);
  if (!ReadHex(text, 15, 4, v))
    return std::nullopt;
  g.data3 = static_cast<uint16_t>(v);
  // The step from 22 to 25 passes over the dash at 24.
  const size_t bytePos[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (int i = 0; i < 8; ++i) {
    if (!ReadHex(text, bytePos[i], 2, v))
      return std::nullopt;
    g.data4[i] = static_cast<uint8_t>(v);
  }
  return g;
}

}  // namespace lwp
