#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "disk/disk_queries.h"

namespace lwp {
namespace {

// A 25-byte field from a literal (which may hold NULs), trimmed, as text up to its first NUL,
// plus a check of what lies after it.
struct TrimCase {
  std::string field;     // 25 bytes or fewer (padded with NULs)
  std::string expected;  // the field after trimming, all 25 bytes, NUL-padded
};

TEST(TrimIdentifier, JoinsTrimsAndPads) {
  using namespace std::string_literals;
  const TrimCase cases[] = {
      // Vendor and product NUL-separated in the descriptor read as one text.
      {"ATA\0Samsung SSD 860\0\0\0\0\0\0"s, "ATA Samsung SSD 860"s},
      {"   WDC WD10EZEX\0"s, "WDC WD10EZEX"s},
      {"VBOX    HARDDISK    \0\0\0\0\0"s, "VBOX    HARDDISK"s},
      // Nothing but padding trims to nothing.
      {std::string(25, '\0'), ""s},
      {std::string(25, ' '), ""s},
      // A full field is left alone.
      {"ABCDEFGHIJKLMNOPQRSTUVWXY"s, "ABCDEFGHIJKLMNOPQRSTUVWXY"s},
      // The 25th byte is never turned into a space, so a NUL there stays the terminator.
      {"ABCDEFGHIJKLMNOPQRSTUVWX\0"s, "ABCDEFGHIJKLMNOPQRSTUVWX"s},
      // Inner NULs in the first 24 bytes become spaces even after the text.
      {"A\0\0B\0"s, "A  B"s},
  };
  for (const TrimCase& c : cases) {
    uint8_t field[25] = {};
    std::memcpy(field, c.field.data(), std::min<size_t>(c.field.size(), 25));
    SCOPED_TRACE(c.expected);
    TrimIdentifier(field);
    std::string expected = c.expected;
    expected.resize(25, '\0');
    EXPECT_EQ(std::string(reinterpret_cast<char*>(field), 25), expected);
  }
}

}  // namespace
}  // namespace lwp
