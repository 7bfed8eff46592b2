// Registry keys under HKLM through the options and rights the program uses, against Wine's
// registry.
#include <set>

#include "text/utf16_bytes.h"
#include "win32_test_support.h"

namespace lwp::win32test {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kReadRights = win::KEY_WOW64_64KEY_ | win::KEY_QUERY_VALUE_;
constexpr uint32_t kWriteRights = win::KEY_WOW64_64KEY_ | win::KEY_SET_VALUE_;

struct ValueCase {
  const char16_t* name;
  uint32_t type;
  Bytes data;
};

TEST(Win32Registry, ValuesOfEveryShapeReadBackExactly) {
  ScratchKey scratch;
  Bytes multiNoTerminator = Utf16Bytes(u"{a}", true);
  Bytes second = Utf16Bytes(u"{b}", true);
  multiNoTerminator.insert(multiNoTerminator.end(), second.begin(), second.end());

  const ValueCase cases[] = {
      {u"Brackwell", win::REG_SZ_, Utf16Bytes(u"Brackwell-WinPE", true)},  // 32 bytes
      {u"NoNul", win::REG_SZ_, Utf16Bytes(u"abc", false)},
      {u"OddString", win::REG_SZ_, {'a', 0, 'b', 0, 'c'}},
      {u"Element", win::REG_BINARY_, {1}},
      {u"Timeout", win::REG_BINARY_, {3, 0, 0, 0, 0, 0, 0, 0}},
      {u"Odd7", win::REG_BINARY_, {1, 2, 3, 4, 5, 6, 7}},
      {u"List", win::REG_MULTI_SZ_, multiNoTerminator},
      {u"Dword", win::REG_DWORD_, {0x78, 0x56, 0x34, 0x12}},
      {u"", win::REG_SZ_, Utf16Bytes(u"default", true)},
  };

  {
    Opened<RegKey> writer =
        Win().RegOpenKeyEx(scratch.path(), win::REG_OPTION_BACKUP_RESTORE_, kWriteRights);
    ASSERT_TRUE(writer) << writer.error;
    for (const ValueCase& c : cases) {
      // A string whose next unit in memory is a NUL gets that NUL counted by RegSetValueExW
      // (as NT does); an 'X' after the counted bytes keeps each value exactly as counted.
      Bytes buffer = c.data;
      buffer.insert(buffer.end(), {'X', 0});
      EXPECT_EQ(writer.object->SetValue(c.name, c.type, buffer.data(), uint32_t(c.data.size())),
                win::ERROR_SUCCESS_)
          << Narrow(c.name);
    }
  }

  Opened<RegKey> reader =
      Win().RegOpenKeyEx(scratch.path(), win::REG_OPTION_BACKUP_RESTORE_, kReadRights);
  ASSERT_TRUE(reader) << reader.error;
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(Narrow(c.name));
    const uint32_t size = uint32_t(c.data.size());

    RegKey::ValueQuery sizeOnly = reader.object->QueryValue(c.name, std::nullopt);
    EXPECT_EQ(sizeOnly.error, win::ERROR_SUCCESS_);
    EXPECT_EQ(sizeOnly.type, c.type);
    EXPECT_EQ(sizeOnly.size, size);

    // The program reads with 264 bytes to spare.
    RegKey::ValueQuery roomy = reader.object->QueryValue(c.name, size + 264);
    EXPECT_EQ(roomy.error, win::ERROR_SUCCESS_);
    EXPECT_EQ(roomy.size, size);
    EXPECT_EQ(roomy.data, c.data);

    RegKey::ValueQuery exact = reader.object->QueryValue(c.name, size);
    EXPECT_EQ(exact.error, win::ERROR_SUCCESS_);
    EXPECT_EQ(exact.data, c.data);

    RegKey::ValueQuery tight = reader.object->QueryValue(c.name, size - 1);
    EXPECT_EQ(tight.error, win::ERROR_MORE_DATA_);
    EXPECT_EQ(tight.size, size);
    EXPECT_TRUE(tight.data.empty());
  }
}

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

TEST(Win32Registry, KeysCreatedWithBackupRestoreOptionHoldValues) {
  ScratchKey scratch;
  const std::u16string path = scratch.path() + u"\\BCD00000000\\Objects";
  Opened<RegKey> created =
      Win().RegCreateKeyEx(path, win::REG_OPTION_BACKUP_RESTORE_, win::KEY_ALL_ACCESS_);
  ASSERT_TRUE(created) << created.error;
  const uint8_t type[] = {0x03, 0x00, 0x20, 0x10};
  EXPECT_EQ(created.object->SetValue(u"Type", win::REG_DWORD_, type, 4), win::ERROR_SUCCESS_);

  // Creating an existing key opens it: the value is still there.
  Opened<RegKey> again =
      Win().RegCreateKeyEx(path, win::REG_OPTION_BACKUP_RESTORE_, win::KEY_ALL_ACCESS_);
  ASSERT_TRUE(again) << again.error;
  EXPECT_EQ(again.object->QueryValue(u"Type", 264).data, Bytes(type, type + 4));
}

TEST(Win32Registry, AKeyAnswersOnlyTheRightsItWasOpenedWith) {
  ScratchKey scratch;
  const uint8_t one[] = {1};
  Opened<RegKey> readOnly =
      Win().RegOpenKeyEx(scratch.path(), win::REG_OPTION_BACKUP_RESTORE_, kReadRights);
  ASSERT_TRUE(readOnly);
  EXPECT_EQ(readOnly.object->SetValue(u"x", win::REG_BINARY_, one, 1), win::ERROR_ACCESS_DENIED_);
  EXPECT_EQ(Win().LastError(), win::ERROR_ACCESS_DENIED_);

  Opened<RegKey> writeOnly =
      Win().RegOpenKeyEx(scratch.path(), win::REG_OPTION_BACKUP_RESTORE_, kWriteRights);
  ASSERT_TRUE(writeOnly);
  ASSERT_EQ(writeOnly.object->SetValue(u"x", win::REG_BINARY_, one, 1), win::ERROR_SUCCESS_);
  EXPECT_EQ(writeOnly.object->QueryValue(u"x", 264).error, win::ERROR_ACCESS_DENIED_);
  EXPECT_EQ(writeOnly.object->EnumKey(0, 260).error, win::ERROR_ACCESS_DENIED_);
}

TEST(Win32Registry, MissingKeysAndValuesAnswerFileNotFound) {
  ScratchKey scratch;
  Opened<RegKey> missing = Win().RegOpenKeyEx(scratch.path() + u"\\BCD00000000",
                                              win::REG_OPTION_BACKUP_RESTORE_, kReadRights);
  EXPECT_FALSE(missing);
  EXPECT_EQ(missing.error, win::ERROR_FILE_NOT_FOUND_);
  EXPECT_EQ(Win().LastError(), win::ERROR_FILE_NOT_FOUND_);

  Opened<RegKey> key = Win().RegOpenKeyEx(scratch.path(), win::REG_OPTION_BACKUP_RESTORE_,
                                          win::KEY_WRITE_ | kReadRights);
  ASSERT_TRUE(key);
  EXPECT_EQ(key.object->QueryValue(u"InstRootDrive", 4).error, win::ERROR_FILE_NOT_FOUND_);
  EXPECT_EQ(key.object->DeleteValue(u"InstRootDrive"), win::ERROR_FILE_NOT_FOUND_);

  const uint8_t data[] = {1, 0, 0, 0};
  ASSERT_EQ(key.object->SetValue(u"InstRootDrive", win::REG_DWORD_, data, 4), 0u);
  EXPECT_EQ(key.object->DeleteValue(u"InstRootDrive"), win::ERROR_SUCCESS_);
  EXPECT_EQ(key.object->QueryValue(u"InstRootDrive", std::nullopt).error,
            win::ERROR_FILE_NOT_FOUND_);
}

TEST(Win32Registry, EnumeratesSubkeysWithinTheNameRoom) {
  ScratchKey scratch;
  const std::u16string manager = u"{9dea862c-5cdd-4e70-acc1-f32b344d4795}";  // 38 units
  for (const std::u16string& name : {manager, std::u16string(u"short")}) {
    ASSERT_TRUE(Win().RegCreateKeyEx(scratch.path() + u"\\" + name, win::REG_OPTION_BACKUP_RESTORE_,
                                     win::KEY_ALL_ACCESS_));
  }
  Opened<RegKey> key = Win().RegOpenKeyEx(scratch.path(), win::REG_OPTION_BACKUP_RESTORE_,
                                          win::KEY_READ_ | win::KEY_WOW64_64KEY_);
  ASSERT_TRUE(key);

  std::set<std::u16string> names;
  uint32_t index = 0;
  for (;; ++index) {
    RegKey::EnumResult entry = key.object->EnumKey(index, 260);
    if (entry.error == win::ERROR_NO_MORE_ITEMS_)
      break;
    ASSERT_EQ(entry.error, win::ERROR_SUCCESS_);
    names.insert(entry.name);
  }
  EXPECT_EQ(index, 2u);
  EXPECT_EQ(names, (std::set<std::u16string>{manager, u"short"}));

  // A room of 38 units leaves no place for the NUL of a 38-unit name.
  bool sawMoreData = false;
  for (uint32_t i = 0; i < 2; ++i) {
    RegKey::EnumResult entry = key.object->EnumKey(i, 38);
    if (entry.error == win::ERROR_MORE_DATA_)
      sawMoreData = true;
    if (entry.error == win::ERROR_SUCCESS_) {
      EXPECT_EQ(entry.name, u"short");
    }
  }
  EXPECT_TRUE(sawMoreData);
}

TEST(Win32Registry, LoadingAFileThatIsNoHiveFailsWithItsError) {
  ScratchFolder folder;
  const std::u16string file = folder.File(u"BCD");
  WriteWholeFile(file, "not a registry hive");
  WinError error = Win().RegLoadKey(u"LWP_TEST_NOT_A_HIVE", file);
  EXPECT_NE(error, win::ERROR_SUCCESS_);
  EXPECT_EQ(Win().LastError(), error);
  EXPECT_FALSE(Win().RegOpenKeyEx(u"LWP_TEST_NOT_A_HIVE", 0, kReadRights));
}

}  // namespace
}  // namespace lwp::win32test
