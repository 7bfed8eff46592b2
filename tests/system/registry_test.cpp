/*
 * Runs the HKLM helpers against a simulated machine and checks both what they return or store and
 * which registry calls they make, with which rights. The fixture installs its machine as the
 * platform, so free functions such as HklmWriteString reach it without being handed it. A test
 * seeds values straight through the machine, runs a helper, then compares the stored bytes or the
 * call log. Tests that look at the log clear it first, so that only the helper's own calls are
 * counted.
 */
#include "system/registry.h"

#include <gtest/gtest.h>

#include "platform/sim/sim_machine.h"
#include "tests/support/bcd_store_file.h"
#include "text/wide.h"

namespace lwp {
namespace {

constexpr uint32_t kBackup = win::REG_OPTION_BACKUP_RESTORE_;
constexpr char16_t kKey[] = u"SOFTWARE\\Test\\Key";

class RegistryTest : public ::testing::Test {
 protected:
  // Deeper keys are made later, by a test's own seeding or by the helper being tested.
  RegistryTest() { m.CreateRegKey(u"SOFTWARE"); }
  // Must stay above scope, which refers to it: members are destroyed in reverse order, so the
  // scope ends while the machine is still alive.
  SimMachine m;
  ScopedPlatform scope{m};

  // The registry opens and creates the program made, as "name:rights".
  std::vector<std::string> KeyCalls() {
    std::vector<std::string> out;
    for (const SimCall& call : m.Calls()) {
      if (call.name != "RegOpenKeyEx" && call.name != "RegCreateKeyEx")
        continue;
      // Checked here so that a test comparing rights also checks the backup option on the same
      // calls.
      EXPECT_EQ(kBackup, call.options) << call.Text();
      char rights[16];
      // Upper-case hex without a prefix: KEY_WOW64_64KEY (0x100) with KEY_QUERY_VALUE (0x1)
      // becomes "101".
      std::snprintf(rights, sizeof rights, "%X", call.samDesired);
      out.push_back(call.name + ":" + rights);
    }
    return out;
  }
};

TEST_F(RegistryTest, EveryOperationAsksForItsOwnRightsWithTheBackupOption) {
  using Calls = std::vector<std::string>;
  m.PutRegString(kKey, u"Name", u"text");

  m.ClearCalls();
  EXPECT_TRUE(HklmKeyExists(kKey));
  EXPECT_EQ(Calls({"RegOpenKeyEx:101"}), KeyCalls());

  m.ClearCalls();
  EXPECT_TRUE(HklmReadValue(kKey, u"Name"));
  EXPECT_TRUE(HklmReadValueSized(kKey, u"Name"));
  // Two reads give two opens, so no key handle is kept between calls.
  EXPECT_EQ(Calls({"RegOpenKeyEx:101", "RegOpenKeyEx:101"}), KeyCalls());

  m.ClearCalls();
  EXPECT_TRUE(HklmCreateKey(u"SOFTWARE\\Test\\Made"));
  // F003F is KEY_ALL_ACCESS, without the 0x100 view flag.
  EXPECT_EQ(Calls({"RegCreateKeyEx:F003F"}), KeyCalls());

  // Writing into an existing key does not create it again.
  m.ClearCalls();
  // The 8 counts bytes, not characters: three UTF-16 units and the NUL, 4 * 2.
  EXPECT_TRUE(HklmWriteString(kKey, u"Other", u"abc", 8));
  EXPECT_TRUE(HklmWriteDword(kKey, u"Number", 7));
  EXPECT_EQ(Calls({"RegOpenKeyEx:102", "RegOpenKeyEx:102"}), KeyCalls());

  // Under a missing key: open fails, the key is created with the view flag only, then reopened.
  m.ClearCalls();
  EXPECT_TRUE(HklmWriteString(u"SOFTWARE\\Test\\New", u"Name", u"abc", 8));
  EXPECT_EQ(Calls({"RegOpenKeyEx:102", "RegCreateKeyEx:100", "RegOpenKeyEx:102"}), KeyCalls());

  m.ClearCalls();
  const uint8_t one = 1;
  EXPECT_TRUE(HklmWriteElement(u"SOFTWARE\\Test\\Element", win::REG_BINARY_, &one, 1));
  // Element writes ask for KEY_SET_VALUE (2) alone. The view flag is absent from all three calls,
  // and the create asks for the same right as the opens.
  EXPECT_EQ(Calls({"RegOpenKeyEx:2", "RegCreateKeyEx:2", "RegOpenKeyEx:2"}), KeyCalls());

  m.ClearCalls();
  EXPECT_TRUE(HklmDeleteValue(kKey, u"Name"));
  // 20106 is KEY_WRITE (0x20006) with the 64-bit view flag (0x100).
  EXPECT_EQ(Calls({"RegOpenKeyEx:20106"}), KeyCalls());
  EXPECT_FALSE(m.RegValue(kKey, u"Name"));
  EXPECT_FALSE(HklmDeleteValue(kKey, u"Name"));  // gone already
}

TEST_F(RegistryTest, WritesStoreExactlyTheBytesAndTypesGiven) {
  // 15 characters and the NUL make 16 units, so 32 bytes.
  ASSERT_TRUE(HklmWriteString(kKey, u"S", u"Brackwell-WinPE", 32));
  ASSERT_TRUE(HklmWriteDword(kKey, u"D", 0x10200003));
  const uint8_t eight[8] = {3, 0, 0, 0, 0, 0, 0, 0};
  ASSERT_TRUE(HklmWriteElement(kKey, win::REG_BINARY_, eight, 8));

  auto s = m.RegValue(kKey, u"S");
  ASSERT_TRUE(s);
  EXPECT_EQ(win::REG_SZ_, s->type);
  EXPECT_EQ(Utf16Bytes(u"Brackwell-WinPE"), s->data);
  auto d = m.RegValue(kKey, u"D");
  ASSERT_TRUE(d);
  EXPECT_EQ(win::REG_DWORD_, d->type);
  // The number is stored low byte first: 0x10200003 becomes 03 00 20 10.
  EXPECT_EQ(std::vector<uint8_t>({3, 0, 0x20, 0x10}), d->data);
  // HklmWriteElement takes no value name; what it writes is found under "Element".
  auto e = m.RegValue(kKey, u"Element");
  ASSERT_TRUE(e);
  EXPECT_EQ(win::REG_BINARY_, e->type);
  EXPECT_EQ(std::vector<uint8_t>(eight, eight + 8), e->data);

  // A byte count past the text and its NUL is refused rather than read past the text.
  EXPECT_FALSE(HklmWriteString(kKey, u"Long", u"abc", 10));
  EXPECT_FALSE(m.RegValue(kKey, u"Long"));
}

TEST_F(RegistryTest, OddValuesReadBackTerminatedAndNeverPastTheirData) {
  struct Case {
    const char* what;
    uint32_t type;
    std::vector<uint8_t> data;
    std::vector<std::u16string> strings;  // as the list walk sees them
  };
  // The expected strings treat the data as UTF-16 units followed by zeros. With an odd count, the
  // lone 'b' pairs with a zero slack byte and becomes a whole character. The eight-byte DWORD is
  // the units 1, 0, 2, 0, hence two one-character strings. A list holding just a NUL has no
  // strings.
  const Case cases[] = {
      {"string without its NUL", win::REG_SZ_, Utf16Bytes(u"abc", false), {u"abc"}},
      {"list without its terminator",
       win::REG_MULTI_SZ_,
       Utf16Bytes(std::u16string(u"a\0bc", 4), true),
       {u"a", u"bc"}},
      {"list without any NUL", win::REG_MULTI_SZ_, Utf16Bytes(u"ab", false), {u"ab"}},
      {"odd byte count", win::REG_SZ_, {'a', 0, 'b'}, {std::u16string(u"a") + char16_t('b')}},
      {"eight-byte DWORD", win::REG_DWORD_, {1, 0, 0, 0, 2, 0, 0, 0}, {u"\x0001", u"\x0002"}},
      {"empty list", win::REG_MULTI_SZ_, {0, 0}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m.PutRegValue(kKey, u"V", c.type, c.data);
    auto value = HklmReadValueSized(kKey, u"V");
    ASSERT_TRUE(value);
    EXPECT_EQ(c.data.size(), value->size());
    EXPECT_EQ(0, std::memcmp(value->bytes(), c.data.data(), c.data.size()));
    // Reading beyond size() is allowed here because the buffer carries kRegReadSlack extra bytes.
    // Their being zero is what ends a string stored without its NUL.
    for (uint32_t i = 0; i < kRegReadSlack; ++i)
      ASSERT_EQ(0, value->bytes()[value->size() + i]) << "slack byte " << i;
    EXPECT_EQ(c.strings, value->Strings());
  }
}

TEST_F(RegistryTest, MissingEmptyAndUnopenableValues) {
  m.PutRegValue(kKey, u"Empty", win::REG_BINARY_, {});
  // A value of no bytes fails here just as a missing one does, although HklmReadDword reads it as
  // 0.
  EXPECT_FALSE(HklmReadValue(kKey, u"Empty"));
  EXPECT_FALSE(HklmReadValue(kKey, u"Missing"));
  EXPECT_FALSE(HklmReadElement(u"SOFTWARE\\Missing"));
  EXPECT_FALSE(HklmKeyExists(u"SOFTWARE\\Missing"));

  // A key that exists but refuses the open counts as present; reads of it fail.
  m.PutRegString(u"SOFTWARE\\Locked", u"Name", u"x");
  m.SetRegDenyOpen(u"SOFTWARE\\Locked", true);
  EXPECT_TRUE(HklmKeyExists(u"SOFTWARE\\Locked"));
  EXPECT_FALSE(HklmReadValue(u"SOFTWARE\\Locked", u"Name"));
  EXPECT_FALSE(HklmWriteDword(u"SOFTWARE\\Locked", u"Name", 1));
}

TEST_F(RegistryTest, DwordReadsThroughAFourByteCell) {
  m.PutRegDword(kKey, u"Four", 0x10200003);
  m.PutRegValue(kKey, u"Two", win::REG_DWORD_, {0x34, 0x12});
  m.PutRegValue(kKey, u"Eight", win::REG_QWORD_, {1, 0, 0, 0, 0, 0, 0, 0});
  m.PutRegValue(kKey, u"Empty", win::REG_DWORD_, {});
  EXPECT_EQ(0x10200003u, HklmReadDword(kKey, u"Four"));
  // Short data fills the low bytes and leaves the rest zero: 34 12 reads as 0x1234.
  EXPECT_EQ(0x1234u, HklmReadDword(kKey, u"Two"));
  EXPECT_EQ(0u, HklmReadDword(kKey, u"Empty"));
  EXPECT_FALSE(HklmReadDword(kKey, u"Eight"));  // does not fit the cell
  EXPECT_FALSE(HklmReadDword(kKey, u"Missing"));
}

}  // namespace
}  // namespace lwp
