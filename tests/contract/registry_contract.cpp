// Registry keys and values under HKLM: value shapes and size rules, the rights a handle was
// opened with, enumeration, deletion and the registry views of a 32-bit process. Then hive files:
// loaded with RegLoadKey, changed, saved with RegSaveKey (as the boot editor's export writes a
// store) and unloaded, with the refusals around them.
#include <set>

#include "platform/registry.h"
#include "tests/contract/contract_ground.h"
#include "text/utf16_bytes.h"

namespace lwp::contract {
namespace {

using namespace win;
using Bytes = std::vector<uint8_t>;

using ContractRegistry = Contract;

// The bytes a read handed over; none for a read that failed or found its buffer too small.
Bytes DataOf(const Result<RegKey::ValueQuery>& query) {
  return query && !query->moreData ? query->data : Bytes{};
}
// What RegEnumKeyExW itself answers: ERROR_NO_MORE_ITEMS at the end of the list, which the
// platform hands over as no name.
WinError EnumCode(const Result<std::optional<std::u16string>>& entry) {
  if (!entry)
    return entry.error();
  return *entry ? ERROR_SUCCESS_ : ERROR_NO_MORE_ITEMS_;
}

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
    auto writer = Sys().registry().RegOpenKeyEx(Key(), 0, KEY_WOW64_64KEY_ | KEY_SET_VALUE_);
    ASSERT_TRUE(writer) << writer.error();
    for (const Case& c : cases) {
      // A string whose next unit in memory is a NUL gets that NUL counted (as NT does); an 'X'
      // after the counted bytes keeps each value exactly as counted.
      Bytes buffer = c.data;
      buffer.insert(buffer.end(), {'X', 0});
      EXPECT_EQ((*writer)->SetValue(c.name, c.type, buffer.data(), uint32_t(c.data.size())).error(),
                ERROR_SUCCESS_)
          << Narrow(c.name);
    }
  }
  auto reader = Sys().registry().RegOpenKeyEx(Key(), 0, KEY_WOW64_64KEY_ | KEY_QUERY_VALUE_);
  ASSERT_TRUE(reader) << reader.error();
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.name));
    const uint32_t size = uint32_t(c.data.size());
    Result<RegKey::ValueQuery> sizeOnly = (*reader)->QueryValue(c.name, std::nullopt);
    EXPECT_EQ(sizeOnly.error(), ERROR_SUCCESS_);
    EXPECT_EQ(sizeOnly->type, c.type);
    EXPECT_EQ(sizeOnly->size, size);
    EXPECT_TRUE(sizeOnly->data.empty());
    Result<RegKey::ValueQuery> roomy = (*reader)->QueryValue(c.name, size + 264);
    EXPECT_EQ(roomy.error(), ERROR_SUCCESS_);
    EXPECT_EQ(roomy->data, c.data);
    Result<RegKey::ValueQuery> exact = (*reader)->QueryValue(c.name, size);
    EXPECT_EQ(exact.error(), ERROR_SUCCESS_);
    EXPECT_EQ(exact->data, c.data);
    // Too small a buffer is answered with the size the value needs (ERROR_MORE_DATA).
    Result<RegKey::ValueQuery> tight = (*reader)->QueryValue(c.name, size - 1);
    ASSERT_TRUE(tight) << tight.error();
    EXPECT_TRUE(tight->moreData);
    EXPECT_EQ(tight->size, size);
    EXPECT_TRUE(tight->data.empty());
  }
  // Names are found whatever their case.
  EXPECT_EQ(DataOf((*reader)->QueryValue(u"widedword", 8)), Bytes({1, 0, 0, 0, 0, 0, 0, 0}));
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
    auto key = Sys().registry().RegOpenKeyEx(Key(), 0, c.sam);
    ASSERT_TRUE(key) << key.error();
    EXPECT_EQ((*key)->QueryValue(u"absent", std::nullopt).error(),
              c.query ? ERROR_FILE_NOT_FOUND_ : ERROR_ACCESS_DENIED_);
    const uint8_t one = 1;
    EXPECT_EQ((*key)->SetValue(u"Probe", REG_BINARY_, &one, 1).error(),
              c.set ? ERROR_SUCCESS_ : ERROR_ACCESS_DENIED_);
    EXPECT_EQ(EnumCode((*key)->EnumKey(0, 260)),
              c.enumerate ? ERROR_NO_MORE_ITEMS_ : ERROR_ACCESS_DENIED_);
  }
}

// With the backup and restore privileges enabled, the backup option opens a key for every
// right whatever was asked for, as the program opens the BCD store.
TEST_F(ContractRegistry, TheBackupOptionGrantsEveryRightWithThePrivileges) {
  ASSERT_TRUE(EnablePrivilege(u"SeBackupPrivilege"));
  ASSERT_TRUE(EnablePrivilege(u"SeRestorePrivilege"));
  auto key = Sys().registry().RegOpenKeyEx(Key(), REG_OPTION_BACKUP_RESTORE_, KEY_WOW64_64KEY_);
  ASSERT_TRUE(key) << key.error();
  const uint8_t one = 1;
  WinError set = (*key)->SetValue(u"Probe", REG_BINARY_, &one, 1).error();
  if (set == ERROR_ACCESS_DENIED_ && UnderWine())
    GTEST_SKIP() << "Wine ignores the backup option and grants only the rights asked for; "
                    "Windows grants every right to a holder of the privileges";
  EXPECT_EQ(set, ERROR_SUCCESS_);
  EXPECT_EQ(DataOf((*key)->QueryValue(u"Probe", 4)), Bytes{1});
  EXPECT_EQ(EnumCode((*key)->EnumKey(0, 260)), ERROR_NO_MORE_ITEMS_);
}

TEST_F(ContractRegistry, MissingKeysAndValuesAnswerFileNotFound) {
  auto missing = Sys().registry().RegOpenKeyEx(Key() + u"\\BCD00000000", 0, KEY_READ_);
  EXPECT_FALSE(missing);
  EXPECT_EQ(missing.error(), ERROR_FILE_NOT_FOUND_);

  auto key = Sys().registry().RegOpenKeyEx(Key(), 0, KEY_READ_ | KEY_WRITE_);
  ASSERT_TRUE(key);
  EXPECT_EQ((*key)->QueryValue(u"InstRootDrive", 4).error(), ERROR_FILE_NOT_FOUND_);
  EXPECT_EQ((*key)->DeleteValue(u"InstRootDrive").error(), ERROR_FILE_NOT_FOUND_);
  const uint8_t data[] = {1, 0, 0, 0};
  ASSERT_EQ((*key)->SetValue(u"InstRootDrive", REG_DWORD_, data, 4).error(), 0u);
  EXPECT_EQ((*key)->DeleteValue(u"instrootdrive").error(), ERROR_SUCCESS_);
  EXPECT_EQ((*key)->QueryValue(u"InstRootDrive", std::nullopt).error(), ERROR_FILE_NOT_FOUND_);
}

// Creating makes the keys on the way, keeps the case first given, and opens a key that exists.
TEST_F(ContractRegistry, CreatingMakesTheWayAndOpensWhatExists) {
  const std::u16string path = Key() + u"\\BCD00000000\\Objects";
  auto created = Sys().registry().RegCreateKeyEx(path, 0, KEY_ALL_ACCESS_);
  ASSERT_TRUE(created) << created.error();
  const uint8_t type[] = {0x03, 0x00, 0x20, 0x10};
  EXPECT_EQ((*created)->SetValue(u"Type", REG_DWORD_, type, 4).error(), ERROR_SUCCESS_);
  auto again =
      Sys().registry().RegCreateKeyEx(Key() + u"\\bcd00000000\\OBJECTS", 0, KEY_ALL_ACCESS_);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(DataOf((*again)->QueryValue(u"Type", 264)), Bytes(type, type + 4));

  auto parent = Sys().registry().RegOpenKeyEx(Key(), 0, KEY_READ_);
  ASSERT_TRUE(parent);
  Result<std::optional<std::u16string>> only = (*parent)->EnumKey(0, 260);
  ASSERT_TRUE(only) << only.error();
  EXPECT_EQ(*only, u"BCD00000000");
  EXPECT_EQ(EnumCode((*parent)->EnumKey(1, 260)), ERROR_NO_MORE_ITEMS_);
}

TEST_F(ContractRegistry, EnumeratesSubkeysWithinTheNameRoom) {
  const std::u16string manager = u"{9dea862c-5cdd-4e70-acc1-f32b344d4795}";  // 38 units
  for (const std::u16string& name : {manager, std::u16string(u"short")})
    ASSERT_TRUE(Sys().registry().RegCreateKeyEx(Key() + u"\\" + name, 0, KEY_ALL_ACCESS_));
  auto key = Sys().registry().RegOpenKeyEx(Key(), 0, KEY_READ_ | KEY_WOW64_64KEY_);
  ASSERT_TRUE(key);
  std::set<std::u16string> names;
  uint32_t index = 0;
  for (;; ++index) {
    Result<std::optional<std::u16string>> entry = (*key)->EnumKey(index, 260);
    ASSERT_TRUE(entry) << entry.error();
    if (!*entry)
      break;
    names.insert(**entry);
  }
  EXPECT_EQ(index, 2u);
  EXPECT_EQ(names, (std::set<std::u16string>{manager, u"short"}));
  // A room of 38 units leaves no place for the NUL of a 38-unit name; 39 is enough.
  std::multiset<WinError> tight;
  for (uint32_t i = 0; i < 2; ++i) tight.insert(EnumCode((*key)->EnumKey(i, 38)));
  EXPECT_EQ(tight, (std::multiset<WinError>{ERROR_SUCCESS_, ERROR_MORE_DATA_}));
  for (uint32_t i = 0; i < 2; ++i) EXPECT_EQ(EnumCode((*key)->EnumKey(i, 39)), ERROR_SUCCESS_);
}

// A key goes with its values once it has no subkeys; one with subkeys is refused.
TEST_F(ContractRegistry, DeletingAKeyNeedsItEmptyOfSubkeys) {
  ASSERT_TRUE(Sys().registry().RegCreateKeyEx(Key() + u"\\Objects\\{x}", 0, KEY_ALL_ACCESS_));
  const uint8_t one = 1;
  {
    auto objects = Sys().registry().RegOpenKeyEx(Key() + u"\\Objects", 0, KEY_ALL_ACCESS_);
    ASSERT_TRUE(objects);
    ASSERT_EQ((*objects)->SetValue(u"v", REG_BINARY_, &one, 1).error(), 0u);
    EXPECT_EQ((*objects)->DeleteKey().error(), ERROR_ACCESS_DENIED_);
  }
  {
    auto leaf = Sys().registry().RegOpenKeyEx(Key() + u"\\Objects\\{x}", 0, DELETE_);
    ASSERT_TRUE(leaf) << leaf.error();
    EXPECT_EQ((*leaf)->DeleteKey().error(), ERROR_SUCCESS_);
  }
  EXPECT_EQ(Sys().registry().RegOpenKeyEx(Key() + u"\\Objects\\{x}", 0, KEY_READ_).error(),
            ERROR_FILE_NOT_FOUND_);
  auto objects = Sys().registry().RegOpenKeyEx(Key() + u"\\Objects", 0, DELETE_ | KEY_READ_);
  ASSERT_TRUE(objects);
  EXPECT_EQ((*objects)->DeleteKey().error(), ERROR_SUCCESS_);
  EXPECT_EQ(Sys().registry().RegOpenKeyEx(Key() + u"\\Objects", 0, KEY_READ_).error(),
            ERROR_FILE_NOT_FOUND_);
}

// HKLM\SYSTEM is shared by the 32-bit and the 64-bit view: what one view writes the other reads,
// which is why the program may ask for the 64-bit view of the BCD store from a 32-bit process.
TEST_F(ContractRegistry, BothViewsSeeOneSystemKey) {
  const uint8_t value[] = {4, 3, 2, 1};
  {
    auto narrow =
        Sys().registry().RegCreateKeyEx(Key() + u"\\Shared", 0, KEY_ALL_ACCESS_ | kKeyWow64_32Key);
    ASSERT_TRUE(narrow) << narrow.error();
    ASSERT_EQ((*narrow)->SetValue(u"Seen", REG_DWORD_, value, 4).error(), 0u);
  }
  auto wide = Sys().registry().RegOpenKeyEx(Key() + u"\\Shared", 0, KEY_READ_ | KEY_WOW64_64KEY_);
  ASSERT_TRUE(wide) << wide.error();
  EXPECT_EQ(DataOf((*wide)->QueryValue(u"Seen", 4)), Bytes(value, value + 4));
  auto plain = Sys().registry().RegOpenKeyEx(Key() + u"\\Shared", 0, KEY_READ_);
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ(DataOf((*plain)->QueryValue(u"Seen", 4)), Bytes(value, value + 4));
}

// --- hives -----------------------------------------------------------------------------------

struct Value {
  const char16_t* name;
  uint32_t type;
  Bytes data;
};
const Value kValues[] = {
    {u"Sz", REG_SZ_, {'W', 0, 'i', 0, 0, 0}},
    {u"SzNoNul", REG_SZ_, {'W', 0, 'i', 0}},
    {u"Multi", REG_MULTI_SZ_, {'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0}},
    {u"WideDword", REG_DWORD_, {1, 0, 0, 0, 0, 0, 0, 0}},
    {u"Binary", REG_BINARY_, {0xde, 0xad, 0xbe}},
    {u"Empty", REG_BINARY_, {}},
    {u"", REG_SZ_, {'d', 0, 0, 0}},
};
constexpr char16_t kElements[] = u"\\Objects\\{x}\\Elements";

class ContractHives : public Contract {
 protected:
  ContractHives() {
    EXPECT_TRUE(EnablePrivilege(u"SeBackupPrivilege"));
    EXPECT_TRUE(EnablePrivilege(u"SeRestorePrivilege"));
    EXPECT_EQ(ground().MakeHive(store_), 0u);
  }
  ~ContractHives() override {
    for (const std::u16string& name : names_) {
      static_cast<void>(Sys().registry().RegUnLoadKey(name));
      // Wine leaves the key of a load that failed in place, empty.
      if (auto left = Sys().registry().RegOpenKeyEx(name, 0, DELETE_))
        static_cast<void>((*left)->DeleteKey());
    }
  }
  // A fresh name under HKLM to load a hive at; unloaded at the end if still loaded.
  std::u16string NewHiveName() {
    names_.push_back(UniqueName(u"LWP_CONTRACT_"));
    return names_.back();
  }
  void PutValues(const std::u16string& key) {
    auto element = Sys().registry().RegCreateKeyEx(key, 0, KEY_ALL_ACCESS_);
    ASSERT_TRUE(element) << element.error();
    for (const Value& v : kValues)
      ASSERT_EQ(
          (*element)->SetValue(v.name, v.type, v.data.data(), uint32_t(v.data.size())).error(), 0u);
  }
  void ExpectValues(const std::u16string& key) {
    auto element = Sys().registry().RegOpenKeyEx(key, 0, KEY_READ_);
    ASSERT_TRUE(element) << Narrow(key) << ": " << element.error();
    for (const Value& v : kValues) {
      SCOPED_TRACE(Narrow(v.name));
      Result<RegKey::ValueQuery> got = (*element)->QueryValue(v.name, 264);
      EXPECT_EQ(got.error(), ERROR_SUCCESS_);
      EXPECT_EQ(got->type, v.type);
      EXPECT_EQ(got->data, v.data);
    }
  }
  const std::u16string store_ = Path(u"BCD");

 private:
  std::vector<std::u16string> names_;
};

TEST_F(ContractHives, ASavedStoreLoadsBackWithEveryValue) {
  const std::u16string loaded = NewHiveName();
  ASSERT_EQ(Sys().registry().RegLoadKey(loaded, store_).error(), ERROR_SUCCESS_);
  PutValues(loaded + kElements);
  const std::u16string exported = Path(u"export.hiv");
  ASSERT_EQ(Sys().registry().RegSaveKey(loaded, exported).error(), ERROR_SUCCESS_);
  // Nothing is ever overwritten (under Wine it is: said below, once the rest has run).
  const WinError again = Sys().registry().RegSaveKey(loaded, exported).error();
  const bool wineOverwrote = again == ERROR_SUCCESS_ && UnderWine();
  if (!wineOverwrote) {
    EXPECT_EQ(again, ERROR_ALREADY_EXISTS_);
  }

  const std::u16string copy = NewHiveName();
  ASSERT_EQ(Sys().registry().RegLoadKey(copy, exported).error(), ERROR_SUCCESS_);
  ExpectValues(copy + u"\\objects\\{X}\\ELEMENTS");
  EXPECT_EQ(Sys().registry().RegUnLoadKey(copy).error(), ERROR_SUCCESS_);
  EXPECT_FALSE(Sys().registry().RegOpenKeyEx(copy, 0, KEY_READ_));
  EXPECT_EQ(Sys().registry().RegUnLoadKey(copy).error(), ERROR_FILE_NOT_FOUND_);
  if (wineOverwrote)
    GTEST_SKIP() << "Wine's RegSaveKey overwrites a file that exists; Windows refuses with "
                    "ERROR_ALREADY_EXISTS";
}

// What is written into a loaded hive is in its file once it is unloaded.
TEST_F(ContractHives, ChangesToALoadedHiveReachItsFile) {
  const std::u16string name = NewHiveName();
  ASSERT_EQ(Sys().registry().RegLoadKey(name, store_).error(), ERROR_SUCCESS_);
  PutValues(name + kElements);
  ASSERT_EQ(Sys().registry().RegUnLoadKey(name).error(), ERROR_SUCCESS_);
  ASSERT_EQ(Sys().registry().RegLoadKey(name, store_).error(), ERROR_SUCCESS_);
  auto again = Sys().registry().RegOpenKeyEx(name + kElements, 0, KEY_READ_);
  if (!again && UnderWine())
    GTEST_SKIP() << "Wine does not write a loaded hive back to its file (error " << again.error()
                 << "); Windows does";
  ExpectValues(name + kElements);
}

// A flush answers once the hive is in its file; a key outside any loaded hive flushes the
// system's own hive. Only what RegFlushKey answers is held here: the file of a loaded hive cannot
// be read while it is loaded, and a power cut is the simulation's alone (tests/sim).
TEST_F(ContractHives, AFlushedHiveKeepsItsChangesInItsFile) {
  const std::u16string name = NewHiveName();
  ASSERT_EQ(Sys().registry().RegLoadKey(name, store_).error(), ERROR_SUCCESS_);
  PutValues(name + kElements);
  {
    auto key = Sys().registry().RegOpenKeyEx(name + kElements, 0, KEY_QUERY_VALUE_);
    ASSERT_TRUE(key) << key.error();
    EXPECT_EQ((*key)->Flush().error(), ERROR_SUCCESS_);
    auto scratch = Sys().registry().RegOpenKeyEx(Key(), 0, KEY_QUERY_VALUE_);
    ASSERT_TRUE(scratch) << scratch.error();
    EXPECT_EQ((*scratch)->Flush().error(), ERROR_SUCCESS_);
  }
  ASSERT_EQ(Sys().registry().RegUnLoadKey(name).error(), ERROR_SUCCESS_);
  ASSERT_EQ(Sys().registry().RegLoadKey(name, store_).error(), ERROR_SUCCESS_);
  if (UnderWine() && !Sys().registry().RegOpenKeyEx(name + kElements, 0, KEY_READ_))
    GTEST_SKIP() << "Wine does not write a loaded hive back to its file; Windows does";
  ExpectValues(name + kElements);
}

TEST_F(ContractHives, LoadingRefusesWhatIsNoHive) {
  Write(Path(u"not-a-hive"), std::string(8192, 'x'));
  struct Case {
    const char* what;
    std::u16string file;
    WinError error;  // 0: any error
  } cases[] = {
      {"a file that is no hive", Path(u"not-a-hive"), UnderWine() ? 0 : ERROR_BADDB_},
      {"a missing file", Path(u"absent"), ERROR_FILE_NOT_FOUND_},
      {"a missing folder", Path(u"absent\\BCD"), ERROR_PATH_NOT_FOUND_},
  };
  bool wineLeftAKey = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::u16string name = NewHiveName();
    WinError error = Sys().registry().RegLoadKey(name, c.file).error();
    EXPECT_NE(error, ERROR_SUCCESS_);
    if (c.error) {
      EXPECT_EQ(error, c.error);
    }
    auto left = Sys().registry().RegOpenKeyEx(name, 0, KEY_READ_);
    if (left && UnderWine())
      wineLeftAKey = true;
    else
      EXPECT_FALSE(left);
  }
  if (wineLeftAKey)
    GTEST_SKIP() << "Wine leaves an empty key where a load failed; Windows leaves nothing";
}

// A loaded hive's name takes no second hive, and the hive stays loaded while a key of it is
// open.
TEST_F(ContractHives, ALoadedHiveIsHeldUntilUnloaded) {
  const std::u16string name = NewHiveName();
  ASSERT_EQ(Sys().registry().RegLoadKey(name, store_).error(), ERROR_SUCCESS_);
  const std::u16string other = Path(u"other.hiv");
  ASSERT_EQ(Sys().registry().RegSaveKey(name, other).error(), ERROR_SUCCESS_);
  EXPECT_NE(Sys().registry().RegLoadKey(name, other).error(), ERROR_SUCCESS_);
  {
    auto open = Sys().registry().RegCreateKeyEx(name + u"\\Objects", 0, KEY_ALL_ACCESS_);
    ASSERT_TRUE(open) << open.error();
    WinError busy = Sys().registry().RegUnLoadKey(name).error();
    if (busy == ERROR_SUCCESS_ && UnderWine())
      GTEST_SKIP() << "Wine unloads a hive while a key of it is open; Windows refuses";
    EXPECT_EQ(busy, ERROR_ACCESS_DENIED_);
  }
  EXPECT_EQ(Sys().registry().RegUnLoadKey(name).error(), ERROR_SUCCESS_);
}

}  // namespace
}  // namespace lwp::contract
