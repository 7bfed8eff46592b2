/*
 * Checks the simulated registry through the same calls a program makes: the rights a key handle
 * carries, the order and buffer sizes of subkey enumeration, and creating, opening and refusing
 * keys. The fixture puts a few keys in place and enables the backup and restore privileges, which
 * the rights test later turns off to show that the backup option depends on them. State is set up
 * and inspected through the machine's own helpers, while the behaviour under test goes through
 * registry().
 */
#include <gtest/gtest.h>

#include "platform/sim/sim_machine.h"
#include "tests/support/machine.h"

namespace lwp {
namespace {

using namespace win;

constexpr char16_t kControl[] = u"SYSTEM\\CurrentControlSet\\Control";

class SimRegistry : public ::testing::Test {
 protected:
  SimRegistry() {
    m.PutRegString(kControl, u"SystemStartOptions", u" NOEXECUTE=OPTIN");
    // Made with the helper because the registry call itself refuses to create a key directly under
    // HKEY_LOCAL_MACHINE.
    m.CreateRegKey(u"SOFTWARE");
    m.SetPrivilegeEnabled(u"SeBackupPrivilege", true);
    m.SetPrivilegeEnabled(u"SeRestorePrivilege", true);
  }
  SimMachine m;
};

TEST_F(SimRegistry, HandlesAllowOnlyTheRightsAsked) {
  struct Case {
    uint32_t options, sam;
    bool query, set, enumerate;
  } cases[] = {
      {.options = 0, .sam = KEY_WOW64_64KEY_, .query = false, .set = false, .enumerate = false},
      // The privileges are enabled: the backup option grants every right.
      {.options = REG_OPTION_BACKUP_RESTORE_,
       .sam = KEY_WOW64_64KEY_,
       .query = true,
       .set = true,
       .enumerate = true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.options << "/" << c.sam);
    // Spelled in lower case on purpose: key names are matched without regard to case.
    auto key = m.registry().RegOpenKeyEx(u"system\\currentcontrolset", c.options, c.sam);
    ASSERT_TRUE(key);
    // The value does not exist, so "not found" shows that the access check was passed.
    EXPECT_EQ(c.query ? ERROR_FILE_NOT_FOUND_ : ERROR_ACCESS_DENIED_,
              (*key)->QueryValue(u"absent", std::nullopt).error());
    uint8_t one = 1;
    EXPECT_EQ(c.set ? ERROR_SUCCESS_ : ERROR_ACCESS_DENIED_,
              (*key)->SetValue(u"Probe", REG_BINARY_, &one, 1).error());
    // Subkey 0 exists, since the fixture made Control below this key.
    EXPECT_EQ(c.enumerate ? ERROR_SUCCESS_ : ERROR_ACCESS_DENIED_, (*key)->EnumKey(0, 260).error());
  }
  // Without the privileges the backup option grants nothing by itself.
  m.SetPrivilegeEnabled(u"SeBackupPrivilege", false);
  m.SetPrivilegeEnabled(u"SeRestorePrivilege", false);
  // The open still succeeds; the missing right shows only when the handle is used.
  auto key = m.registry().RegOpenKeyEx(kControl, REG_OPTION_BACKUP_RESTORE_, KEY_WOW64_64KEY_);
  EXPECT_EQ(ERROR_ACCESS_DENIED_, (*key)->QueryValue(u"SystemStartOptions", 100).error());

  // The loop above opened the parent key, so the open just made is the single match.
  auto calls = FindCalls(m, "RegOpenKeyEx", {"SYSTEM\\CurrentControlSet\\Control"});
  ASSERT_EQ(1u, calls.size());
  EXPECT_EQ(REG_OPTION_BACKUP_RESTORE_, calls[0].options);
  EXPECT_EQ(KEY_WOW64_64KEY_, calls[0].samDesired);
}

TEST_F(SimRegistry, EnumeratesSubkeysInRegistryOrder) {
  // Created out of order and in mixed case, so the sorted result cannot come from the order of
  // creation.
  m.CreateRegKey(u"BCD\\Objects\\{b2721d73-1db4-4c62-bf78-c548a880142d}");
  m.CreateRegKey(u"BCD\\Objects\\{9DEA862C-5CDD-4E70-ACC1-F32B344D4795}");
  m.CreateRegKey(u"BCD\\Objects\\{0ce4991b-e6b3-4b16-b23c-5e0d9250e5d9}");
  auto key = m.registry().RegOpenKeyEx(u"BCD\\objects", 0, KEY_READ_);
  std::vector<std::u16string> names;
  for (uint32_t i = 0;; ++i) {
    auto r = (*key)->EnumKey(i, 260);
    ASSERT_TRUE(r) << r.error();
    // Success with an empty optional marks the end; an error would have stopped the test above.
    if (!*r)
      break;  // the end of the list
    names.push_back(**r);
  }
  EXPECT_EQ(std::vector<std::u16string>({u"{0ce4991b-e6b3-4b16-b23c-5e0d9250e5d9}",
                                         u"{9DEA862C-5CDD-4E70-ACC1-F32B344D4795}",
                                         u"{b2721d73-1db4-4c62-bf78-c548a880142d}"}),
            names);
  // A GUID in braces is 38 characters long and the size counts the closing NUL, so 39 is the
  // smallest that fits.
  EXPECT_EQ(ERROR_MORE_DATA_, (*key)->EnumKey(0, 38).error());  // no room for the NUL
  EXPECT_EQ(ERROR_SUCCESS_, (*key)->EnumKey(0, 39).error());
}

TEST_F(SimRegistry, CreateOpenDeleteAndRefusals) {
  // Keys made on the way; names keep the case first given.
  auto made = m.registry().RegCreateKeyEx(u"SOFTWARE\\Brackwell\\WinPE", REG_OPTION_BACKUP_RESTORE_,
                                          KEY_ALL_ACCESS_);
  ASSERT_TRUE(made);
  // Asked for in lower case, answered in the case used at creation.
  EXPECT_EQ(std::vector<std::u16string>{u"Brackwell"}, m.RegSubKeys(u"software"));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND_, (*made)->DeleteValue(u"absent").error());
  EXPECT_EQ(ERROR_FILE_NOT_FOUND_,
            m.registry().RegOpenKeyEx(u"SOFTWARE\\Other", 0, KEY_READ_).error());
  // Nothing is made directly under HKEY_LOCAL_MACHINE.
  EXPECT_EQ(ERROR_ACCESS_DENIED_,
            m.registry().RegCreateKeyEx(u"NewRoot", 0, KEY_ALL_ACCESS_).error());
  EXPECT_FALSE(m.RegKeyExists(u"NewRoot"));
  // A key marked so refuses every open, the backup option included.
  m.SetRegDenyOpen(u"SOFTWARE\\Brackwell", true);
  EXPECT_EQ(ERROR_ACCESS_DENIED_,
            m.registry()
                .RegOpenKeyEx(u"SOFTWARE\\Brackwell", REG_OPTION_BACKUP_RESTORE_, KEY_READ_)
                .error());
  // The refusal belongs to the marked key alone; a subkey opened by its full path is not affected.
  EXPECT_TRUE(m.registry().RegOpenKeyEx(u"SOFTWARE\\Brackwell\\WinPE", 0, KEY_READ_));
}

}  // namespace
}  // namespace lwp
