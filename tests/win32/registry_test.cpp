// What only the real registry does: the cases shared with the simulated machine are in
// tests/contract.
#include "platform/registry.h"
#include "text/utf16_bytes.h"
#include "win32_test_support.h"

namespace lwp::win32test {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kReadRights = win::KEY_WOW64_64KEY_ | win::KEY_QUERY_VALUE_;
constexpr uint32_t kWriteRights = win::KEY_WOW64_64KEY_ | win::KEY_SET_VALUE_;

// RegSetValueExW reads the unit after the counted bytes of a string and stores it too when it is
// a NUL. The platform hands it bytes that are followed by no NUL, so what is stored is what was
// given (the simulated machine cannot show this: its caller's buffer ends where the count does).
TEST(Win32Registry, AStringCountedWithoutItsNulIsStoredAsGiven) {
  ScratchKey scratch;
  Result<std::unique_ptr<RegKey>> key = Win().registry().RegOpenKeyEx(
      scratch.path(), win::REG_OPTION_BACKUP_RESTORE_, kReadRights | kWriteRights);
  ASSERT_TRUE(key);
  const Bytes text = Utf16Bytes(u"Brackwell-WinPE", true);  // 32 bytes with the NUL
  for (uint32_t type : {win::REG_SZ_, win::REG_EXPAND_SZ_, win::REG_MULTI_SZ_}) {
    ASSERT_TRUE((*key)->SetValue(u"Element", type, text.data(), 30));
    Result<RegKey::ValueQuery> stored = (*key)->QueryValue(u"Element", 300);
    ASSERT_TRUE(stored) << stored.error();
    EXPECT_EQ(stored->size, 30u);
    EXPECT_EQ(stored->data, Bytes(text.begin(), text.begin() + 30));
    ASSERT_TRUE((*key)->SetValue(u"Element", type, text.data(), 32));
    Result<RegKey::ValueQuery> whole = (*key)->QueryValue(u"Element", 300);
    ASSERT_TRUE(whole) << whole.error();
    EXPECT_EQ(whole->data, text);
  }
}

}  // namespace
}  // namespace lwp::win32test
