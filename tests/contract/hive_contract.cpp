// Hive files: loaded with RegLoadKey, changed, saved with RegSaveKey (as the boot editor's
// export writes a store) and unloaded, with the refusals around them.
#include "platform/registry.h"
#include "tests/contract/contract_ground.h"

namespace lwp::contract {
namespace {

using namespace win;
using Bytes = std::vector<uint8_t>;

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
      Sys().registry().RegUnLoadKey(name);
      // Wine leaves the key of a load that failed in place, empty.
      if (Opened<RegKey> left = Sys().registry().RegOpenKeyEx(name, 0, DELETE_))
        left.object->DeleteKey();
    }
  }
  // A fresh name under HKLM to load a hive at; unloaded at the end if still loaded.
  std::u16string NewHiveName() {
    names_.push_back(UniqueName(u"LWP_CONTRACT_"));
    return names_.back();
  }
  void PutValues(const std::u16string& key) {
    Opened<RegKey> element = Sys().registry().RegCreateKeyEx(key, 0, KEY_ALL_ACCESS_);
    ASSERT_TRUE(element) << element.error;
    for (const Value& v : kValues)
      ASSERT_EQ(element.object->SetValue(v.name, v.type, v.data.data(), uint32_t(v.data.size())),
                0u);
  }
  void ExpectValues(const std::u16string& key) {
    Opened<RegKey> element = Sys().registry().RegOpenKeyEx(key, 0, KEY_READ_);
    ASSERT_TRUE(element) << Narrow(key) << ": " << element.error;
    for (const Value& v : kValues) {
      SCOPED_TRACE(Narrow(v.name));
      RegKey::ValueQuery got = element.object->QueryValue(v.name, 264);
      EXPECT_EQ(got.error, ERROR_SUCCESS_);
      EXPECT_EQ(got.type, v.type);
      EXPECT_EQ(got.data, v.data);
    }
  }
  const std::u16string store_ = Path(u"BCD");

 private:
  std::vector<std::u16string> names_;
};

TEST_F(ContractHives, ASavedStoreLoadsBackWithEveryValue) {
  const std::u16string loaded = NewHiveName();
  ASSERT_EQ(Sys().registry().RegLoadKey(loaded, store_), ERROR_SUCCESS_);
  PutValues(loaded + kElements);
  const std::u16string exported = Path(u"export.hiv");
  ASSERT_EQ(Sys().registry().RegSaveKey(loaded, exported), ERROR_SUCCESS_);
  // Nothing is ever overwritten (under Wine it is: said below, once the rest has run).
  const WinError again = Sys().registry().RegSaveKey(loaded, exported);
  const bool wineOverwrote = again == ERROR_SUCCESS_ && UnderWine();
  if (!wineOverwrote) {
    EXPECT_EQ(again, ERROR_ALREADY_EXISTS_);
  }

  const std::u16string copy = NewHiveName();
  ASSERT_EQ(Sys().registry().RegLoadKey(copy, exported), ERROR_SUCCESS_);
  ExpectValues(copy + u"\\objects\\{X}\\ELEMENTS");
  EXPECT_EQ(Sys().registry().RegUnLoadKey(copy), ERROR_SUCCESS_);
  EXPECT_FALSE(Sys().registry().RegOpenKeyEx(copy, 0, KEY_READ_));
  EXPECT_EQ(Sys().registry().RegUnLoadKey(copy), ERROR_FILE_NOT_FOUND_);
  if (wineOverwrote)
    GTEST_SKIP() << "Wine's RegSaveKey overwrites a file that exists; Windows refuses with "
                    "ERROR_ALREADY_EXISTS";
}

// What is written into a loaded hive is in its file once it is unloaded.
TEST_F(ContractHives, ChangesToALoadedHiveReachItsFile) {
  const std::u16string name = NewHiveName();
  ASSERT_EQ(Sys().registry().RegLoadKey(name, store_), ERROR_SUCCESS_);
  PutValues(name + kElements);
  ASSERT_EQ(Sys().registry().RegUnLoadKey(name), ERROR_SUCCESS_);
  ASSERT_EQ(Sys().registry().RegLoadKey(name, store_), ERROR_SUCCESS_);
  Opened<RegKey> again = Sys().registry().RegOpenKeyEx(name + kElements, 0, KEY_READ_);
  if (!again && UnderWine())
    GTEST_SKIP() << "Wine does not write a loaded hive back to its file (error " << again.error
                 << "); Windows does";
  ExpectValues(name + kElements);
}

// A flush answers once the hive is in its file; a key outside any loaded hive flushes the
// system's own hive. Only what RegFlushKey answers is held here: the file of a loaded hive cannot
// be read while it is loaded, and a power cut is the simulation's alone (tests/sim).
TEST_F(ContractHives, AFlushedHiveKeepsItsChangesInItsFile) {
  const std::u16string name = NewHiveName();
  ASSERT_EQ(Sys().registry().RegLoadKey(name, store_), ERROR_SUCCESS_);
  PutValues(name + kElements);
  {
    Opened<RegKey> key = Sys().registry().RegOpenKeyEx(name + kElements, 0, KEY_QUERY_VALUE_);
    ASSERT_TRUE(key) << key.error;
    EXPECT_EQ(key.object->Flush(), ERROR_SUCCESS_);
    Opened<RegKey> scratch = Sys().registry().RegOpenKeyEx(Key(), 0, KEY_QUERY_VALUE_);
    ASSERT_TRUE(scratch) << scratch.error;
    EXPECT_EQ(scratch.object->Flush(), ERROR_SUCCESS_);
  }
  ASSERT_EQ(Sys().registry().RegUnLoadKey(name), ERROR_SUCCESS_);
  ASSERT_EQ(Sys().registry().RegLoadKey(name, store_), ERROR_SUCCESS_);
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
    WinError error = Sys().registry().RegLoadKey(name, c.file);
    EXPECT_NE(error, ERROR_SUCCESS_);
    if (c.error) {
      EXPECT_EQ(error, c.error);
    }
    Opened<RegKey> left = Sys().registry().RegOpenKeyEx(name, 0, KEY_READ_);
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
  ASSERT_EQ(Sys().registry().RegLoadKey(name, store_), ERROR_SUCCESS_);
  const std::u16string other = Path(u"other.hiv");
  ASSERT_EQ(Sys().registry().RegSaveKey(name, other), ERROR_SUCCESS_);
  EXPECT_NE(Sys().registry().RegLoadKey(name, other), ERROR_SUCCESS_);
  {
    Opened<RegKey> open = Sys().registry().RegCreateKeyEx(name + u"\\Objects", 0, KEY_ALL_ACCESS_);
    ASSERT_TRUE(open) << open.error;
    WinError busy = Sys().registry().RegUnLoadKey(name);
    if (busy == ERROR_SUCCESS_ && UnderWine())
      GTEST_SKIP() << "Wine unloads a hive while a key of it is open; Windows refuses";
    EXPECT_EQ(busy, ERROR_ACCESS_DENIED_);
  }
  EXPECT_EQ(Sys().registry().RegUnLoadKey(name), ERROR_SUCCESS_);
}

}  // namespace
}  // namespace lwp::contract
