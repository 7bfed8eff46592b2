// What only the real registry does: the cases shared with the simulated machine are in
// tests/contract.
#include "text/utf16_bytes.h"
#include "win32_test_support.h"

namespace lwp::win32test {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kReadRights = win::KEY_WOW64_64KEY_ | win::KEY_QUERY_VALUE_;
constexpr uint32_t kWriteRights = win::KEY_WOW64_64KEY_ | win::KEY_SET_VALUE_;

// RegSetValueExW reads one unit past the counted bytes of a string. The simulated machine does
// not model this (it would read past its caller's buffer), so it is no contract case.
TEST(Win32Registry, AStringCountedWithoutItsNulIsStoredWithTheNulThatFollowsIt) {
  ScratchKey scratch;
  Opened<RegKey> key = Win().RegOpenKeyEx(scratch.path(), win::REG_OPTION_BACKUP_RESTORE_,
                                          kReadRights | kWriteRights);
  ASSERT_TRUE(key);
  const Bytes text = Utf16Bytes(u"Brackwell-WinPE", true);  // 32 bytes with the NUL
  ASSERT_EQ(key.object->SetValue(u"Element", win::REG_SZ_, text.data(), 30), 0u);
  RegKey::ValueQuery stored = key.object->QueryValue(u"Element", 300);
  EXPECT_EQ(stored.size, 32u);
  EXPECT_EQ(stored.data, text);
}

}  // namespace
}  // namespace lwp::win32test
