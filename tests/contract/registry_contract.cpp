// Registry keys and values under HKLM: value shapes and size rules, the rights a handle was
// opened with, enumeration, deletion and the registry views of a 32-bit process.
#include <set>

#include "platform/registry.h"
#include "tests/contract/contract_ground.h"
#include "text/utf16_bytes.h"

namespace lwp::contract {
namespace {

using namespace win;
using Bytes = std::vector<uint8_t>;

using ContractRegistry = Contract;

TEST_F(ContractRegistry, ValuesOfEveryShapeReadBackExactly) {
  Bytes multi = Utf16Bytes(u"{a}", true);
  const Bytes second = Utf16Bytes(u"{b}", true);
  multi.insert(multi.end(), second.begin(), second.end());  // no list end
  struct Case {
    const char16_t* name;
    uint32_t type;
    Bytes data;
  } cases[] = {
      {u"Brackwell", REG_SZ_, Utf16Bytes(u"Brackwell-WinPE", true)},
      {u"NoNul", REG_SZ_, Utf16Bytes(u"abc", false)},
      {u"OddString", REG_SZ_, {'a', 0, 'b', 0, 'c'}},
      {u"Element", REG_BINARY_, {1}},
      {u"Odd7", REG_BINARY_, {1, 2, 3, 4, 5, 6, 7}},
      {u"List", REG_MULTI_SZ_, multi},
      {u"Dword", REG_DWORD_, {0x78, 0x56, 0x34, 0x12}},
      {u"WideDword", REG_DWORD_, {1, 0, 0, 0, 0, 0, 0, 0}},
      {u"Qword", REG_QWORD_, {1, 2, 3, 4, 5, 6, 7, 8}},
      {u"", REG_SZ_, Utf16Bytes(u"default", true)},
  };
  {
    Opened<RegKey> writer =
        Sys().registry().RegOpenKeyEx(Key(), 0, KEY_WOW64_64KEY_ | KEY_SET_VALUE_);
    ASSERT_TRUE(writer) << writer.error;
    for (const Case& c : cases) {
      // A string whose next unit in memory is a NUL gets that NUL counted (as NT does); an 'X'
      // after the counted bytes keeps each value exactly as counted.
      Bytes buffer = c.data;
      buffer.insert(buffer.end(), {'X', 0});
      EXPECT_EQ(writer.object->SetValue(c.name, c.type, buffer.data(), uint32_t(c.data.size())),
                ERROR_SUCCESS_)
          << Narrow(c.name);
    }
  }
  Opened<RegKey> reader =
      Sys().registry().RegOpenKeyEx(Key(), 0, KEY_WOW64_64KEY_ | KEY_QUERY_VALUE_);
  ASSERT_TRUE(reader) << reader.error;
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.name));
    const uint32_t size = uint32_t(c.data.size());
    RegKey::ValueQuery sizeOnly = reader.object->QueryValue(c.name, std::nullopt);
    EXPECT_EQ(sizeOnly.error, ERROR_SUCCESS_);
    EXPECT_EQ(sizeOnly.type, c.type);
    EXPECT_EQ(sizeOnly.size, size);
    EXPECT_TRUE(sizeOnly.data.empty());
    RegKey::ValueQuery roomy = reader.object->QueryValue(c.name, size + 264);
    EXPECT_EQ(roomy.error, ERROR_SUCCESS_);
    EXPECT_EQ(roomy.data, c.data);
    RegKey::ValueQuery exact = reader.object->QueryValue(c.name, size);
    EXPECT_EQ(exact.error, ERROR_SUCCESS_);
    EXPECT_EQ(exact.data, c.data);
    RegKey::ValueQuery tight = reader.object->QueryValue(c.name, size - 1);
    EXPECT_EQ(tight.error, ERROR_MORE_DATA_);
    EXPECT_EQ(tight.size, size);
    EXPECT_TRUE(tight.data.empty());
  }
  // Names are found whatever their case.
  EXPECT_EQ(reader.object->QueryValue(u"widedword", 8).data, Bytes({1, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(ContractRegistry, AKeyAnswersOnlyTheRightsItWasOpenedWith) {
  struct Case {
    uint32_t sam;
    bool query, set, enumerate;
  } cases[] = {
      {KEY_QUERY_VALUE_, true, false, false},
      {KEY_SET_VALUE_ | KEY_WOW64_64KEY_, false, true, false},
      {KEY_ENUMERATE_SUB_KEYS_, false, false, true},
      {KEY_READ_, true, false, true},
      {KEY_WRITE_, false, true, false},
      {KEY_ALL_ACCESS_, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.sam);
    Opened<RegKey> key = Sys().registry().RegOpenKeyEx(Key(), 0, c.sam);
    ASSERT_TRUE(key) << key.error;
    EXPECT_EQ(key.object->QueryValue(u"absent", std::nullopt).error,
              c.query ? ERROR_FILE_NOT_FOUND_ : ERROR_ACCESS_DENIED_);
    const uint8_t one = 1;
    EXPECT_EQ(key.object->SetValue(u"Probe", REG_BINARY_, &one, 1),
              c.set ? ERROR_SUCCESS_ : ERROR_ACCESS_DENIED_);
    EXPECT_EQ(key.object->EnumKey(0, 260).error,
              c.enumerate ? ERROR_NO_MORE_ITEMS_ : ERROR_ACCESS_DENIED_);
  }
}

// With the backup and restore privileges enabled, the backup option opens a key for every
// right whatever was asked for, as the program opens the BCD store.
TEST_F(ContractRegistry, TheBackupOptionGrantsEveryRightWithThePrivileges) {
  ASSERT_TRUE(EnablePrivilege(u"SeBackupPrivilege"));
  ASSERT_TRUE(EnablePrivilege(u"SeRestorePrivilege"));
  Opened<RegKey> key =
      Sys().registry().RegOpenKeyEx(Key(), REG_OPTION_BACKUP_RESTORE_, KEY_WOW64_64KEY_);
  ASSERT_TRUE(key) << key.error;
  const uint8_t one = 1;
  WinError set = key.object->SetValue(u"Probe", REG_BINARY_, &one, 1);
  if (set == ERROR_ACCESS_DENIED_ && UnderWine())
    GTEST_SKIP() << "Wine ignores the backup option and grants only the rights asked for; "
                    "Windows grants every right to a holder of the privileges";
  EXPECT_EQ(set, ERROR_SUCCESS_);
  EXPECT_EQ(key.object->QueryValue(u"Probe", 4).data, Bytes{1});
  EXPECT_EQ(key.object->EnumKey(0, 260).error, ERROR_NO_MORE_ITEMS_);
}

TEST_F(ContractRegistry, MissingKeysAndValuesAnswerFileNotFound) {
  Opened<RegKey> missing = Sys().registry().RegOpenKeyEx(Key() + u"\\BCD00000000", 0, KEY_READ_);
  EXPECT_FALSE(missing);
  EXPECT_EQ(missing.error, ERROR_FILE_NOT_FOUND_);
  EXPECT_EQ(Sys().LastError(), ERROR_FILE_NOT_FOUND_);

  Opened<RegKey> key = Sys().registry().RegOpenKeyEx(Key(), 0, KEY_READ_ | KEY_WRITE_);
  ASSERT_TRUE(key);
  EXPECT_EQ(key.object->QueryValue(u"InstRootDrive", 4).error, ERROR_FILE_NOT_FOUND_);
  EXPECT_EQ(key.object->DeleteValue(u"InstRootDrive"), ERROR_FILE_NOT_FOUND_);
  const uint8_t data[] = {1, 0, 0, 0};
  ASSERT_EQ(key.object->SetValue(u"InstRootDrive", REG_DWORD_, data, 4), 0u);
  EXPECT_EQ(key.object->DeleteValue(u"instrootdrive"), ERROR_SUCCESS_);
  EXPECT_EQ(key.object->QueryValue(u"InstRootDrive", std::nullopt).error, ERROR_FILE_NOT_FOUND_);
}

// Creating makes the keys on the way, keeps the case first given, and opens a key that exists.
TEST_F(ContractRegistry, CreatingMakesTheWayAndOpensWhatExists) {
  const std::u16string path = Key() + u"\\BCD00000000\\Objects";
  Opened<RegKey> created = Sys().registry().RegCreateKeyEx(path, 0, KEY_ALL_ACCESS_);
  ASSERT_TRUE(created) << created.error;
  const uint8_t type[] = {0x03, 0x00, 0x20, 0x10};
  EXPECT_EQ(created.object->SetValue(u"Type", REG_DWORD_, type, 4), ERROR_SUCCESS_);
  Opened<RegKey> again =
      Sys().registry().RegCreateKeyEx(Key() + u"\\bcd00000000\\OBJECTS", 0, KEY_ALL_ACCESS_);
  ASSERT_TRUE(again) << again.error;
  EXPECT_EQ(again.object->QueryValue(u"Type", 264).data, Bytes(type, type + 4));

  Opened<RegKey> parent = Sys().registry().RegOpenKeyEx(Key(), 0, KEY_READ_);
  ASSERT_TRUE(parent);
  RegKey::EnumResult only = parent.object->EnumKey(0, 260);
  EXPECT_EQ(only.error, ERROR_SUCCESS_);
  EXPECT_EQ(only.name, u"BCD00000000");
  EXPECT_EQ(parent.object->EnumKey(1, 260).error, ERROR_NO_MORE_ITEMS_);
}

TEST_F(ContractRegistry, EnumeratesSubkeysWithinTheNameRoom) {
  const std::u16string manager = u"{9dea862c-5cdd-4e70-acc1-f32b344d4795}";  // 38 units
  for (const std::u16string& name : {manager, std::u16string(u"short")})
    ASSERT_TRUE(Sys().registry().RegCreateKeyEx(Key() + u"\\" + name, 0, KEY_ALL_ACCESS_));
  Opened<RegKey> key = Sys().registry().RegOpenKeyEx(Key(), 0, KEY_READ_ | KEY_WOW64_64KEY_);
  ASSERT_TRUE(key);
  std::set<std::u16string> names;
  uint32_t index = 0;
  for (;; ++index) {
    RegKey::EnumResult entry = key.object->EnumKey(index, 260);
    if (entry.error == ERROR_NO_MORE_ITEMS_)
      break;
    ASSERT_EQ(entry.error, ERROR_SUCCESS_);
    names.insert(entry.name);
  }
  EXPECT_EQ(index, 2u);
  EXPECT_EQ(names, (std::set<std::u16string>{manager, u"short"}));
  // A room of 38 units leaves no place for the NUL of a 38-unit name; 39 is enough.
  std::multiset<WinError> tight;
  for (uint32_t i = 0; i < 2; ++i) tight.insert(key.object->EnumKey(i, 38).error);
  EXPECT_EQ(tight, (std::multiset<WinError>{ERROR_SUCCESS_, ERROR_MORE_DATA_}));
  for (uint32_t i = 0; i < 2; ++i) EXPECT_EQ(key.object->EnumKey(i, 39).error, ERROR_SUCCESS_);
}

// A key goes with its values once it has no subkeys; one with subkeys is refused.
TEST_F(ContractRegistry, DeletingAKeyNeedsItEmptyOfSubkeys) {
  ASSERT_TRUE(Sys().registry().RegCreateKeyEx(Key() + u"\\Objects\\{x}", 0, KEY_ALL_ACCESS_));
  const uint8_t one = 1;
  {
    Opened<RegKey> objects =
        Sys().registry().RegOpenKeyEx(Key() + u"\\Objects", 0, KEY_ALL_ACCESS_);
    ASSERT_TRUE(objects);
    ASSERT_EQ(objects.object->SetValue(u"v", REG_BINARY_, &one, 1), 0u);
    EXPECT_EQ(objects.object->DeleteKey(), ERROR_ACCESS_DENIED_);
  }
  {
    Opened<RegKey> leaf = Sys().registry().RegOpenKeyEx(Key() + u"\\Objects\\{x}", 0, DELETE_);
    ASSERT_TRUE(leaf) << leaf.error;
    EXPECT_EQ(leaf.object->DeleteKey(), ERROR_SUCCESS_);
  }
  EXPECT_EQ(Sys().registry().RegOpenKeyEx(Key() + u"\\Objects\\{x}", 0, KEY_READ_).error,
            ERROR_FILE_NOT_FOUND_);
  Opened<RegKey> objects =
      Sys().registry().RegOpenKeyEx(Key() + u"\\Objects", 0, DELETE_ | KEY_READ_);
  ASSERT_TRUE(objects);
  EXPECT_EQ(objects.object->DeleteKey(), ERROR_SUCCESS_);
  EXPECT_EQ(Sys().registry().RegOpenKeyEx(Key() + u"\\Objects", 0, KEY_READ_).error,
            ERROR_FILE_NOT_FOUND_);
}

// HKLM\SYSTEM is shared by the 32-bit and the 64-bit view: what one view writes the other reads,
// which is why the program may ask for the 64-bit view of the BCD store from a 32-bit process.
TEST_F(ContractRegistry, BothViewsSeeOneSystemKey) {
  const uint8_t value[] = {4, 3, 2, 1};
  {
    Opened<RegKey> narrow =
        Sys().registry().RegCreateKeyEx(Key() + u"\\Shared", 0, KEY_ALL_ACCESS_ | kKeyWow64_32Key);
    ASSERT_TRUE(narrow) << narrow.error;
    ASSERT_EQ(narrow.object->SetValue(u"Seen", REG_DWORD_, value, 4), 0u);
  }
  Opened<RegKey> wide =
      Sys().registry().RegOpenKeyEx(Key() + u"\\Shared", 0, KEY_READ_ | KEY_WOW64_64KEY_);
  ASSERT_TRUE(wide) << wide.error;
  EXPECT_EQ(wide.object->QueryValue(u"Seen", 4).data, Bytes(value, value + 4));
  Opened<RegKey> plain = Sys().registry().RegOpenKeyEx(Key() + u"\\Shared", 0, KEY_READ_);
  ASSERT_TRUE(plain) << plain.error;
  EXPECT_EQ(plain.object->QueryValue(u"Seen", 4).data, Bytes(value, value + 4));
}

}  // namespace
}  // namespace lwp::contract
