#include "disk/size_display.h"

#include <gtest/gtest.h>

#include <string>

namespace lwp {
namespace {

struct SizeCase {
  uint64_t bytes;
  const char16_t* unit;
  float scaled;
};

TEST(SizeDisplay, UnitAndScaledValueStepAtEach1024) {
  constexpr uint64_t kGiB = 1024ull * 1024 * 1024;
  const SizeCase cases[] = {
      {0, u"B", 0.0f},
      {1023, u"B", 1023.0f},
      {1024, u"KB", 1.0f},
      {1536, u"KB", 1.5f},
      {3 * kGiB, u"GB", 3.0f},
      {500 * kGiB, u"GB", 500.0f},
      {1024 * kGiB, u"TB", 1.0f},
      {1024ull * 1024 * 1024 * kGiB, u"EB", 1.0f},
      // The largest count stays in EB (15 whole EB by integer steps; the float rounds to 16).
      {UINT64_MAX, u"EB", 16.0f},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(std::u16string(SizeUnit(c.bytes)), std::u16string(c.unit));
    EXPECT_FLOAT_EQ(ScaledSize(c.bytes), c.scaled);
  }
}

TEST(SizeDisplay, ScaledSizeKeepsFloatPrecisionOfTheCount) {
  // 2^24 + 1 bytes has no exact float: the value is that of 2^24 (16 MB), as a 32-bit
  // conversion gives; one byte under a whole KB stays below 1024 and is not stepped again.
  EXPECT_EQ(ScaledSize((1u << 24) + 1), 16.0f);
  EXPECT_EQ(std::u16string(SizeUnit(1048575)), u"KB");
  EXPECT_LT(ScaledSize(1048575), 1024.0f);
}

}  // namespace
}  // namespace lwp
