// One call failing among many: FailNthCall counts the calls the record names and fails only the
// chosen one, which is what lets a test fail every call of a whole run in turn.
#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/registry.h"
#include "platform/sim/sim_machine.h"
#include "tests/support/result_value.h"
#include "tests/support/sim_disks.h"

namespace lwp {
namespace {

using namespace win;

bool Exists(SimMachine& m, const char16_t* path) {
  return m.files().PathFileExists(path);
}

TEST(FailingCalls, OnlyTheNthCallOfThatNameFails) {
  SimMachine m;
  AddPlainVolumes(m);
  m.PutFile(u"C:\\a.txt", "a");
  m.FailNthCall("PathFileExists", 2, ERROR_ACCESS_DENIED_);
  EXPECT_TRUE(Exists(m, u"C:\\a.txt"));
  EXPECT_FALSE(m.NthCallFailed());
  EXPECT_TRUE(m.files().CreateDirectory(u"C:\\other"));  // calls of other names do not count
  EXPECT_FALSE(Exists(m, u"C:\\a.txt"));                 // PathFileExists has no code to answer
  EXPECT_TRUE(m.NthCallFailed());
  EXPECT_TRUE(Exists(m, u"C:\\a.txt"));  // once only
}

TEST(FailingCalls, AnEmptyNameCountsEveryCall) {
  SimMachine m;
  AddPlainVolumes(m);
  m.FailNthCall("", 3, ERROR_ACCESS_DENIED_);
  EXPECT_TRUE(m.files().CreateDirectory(u"C:\\one"));
  EXPECT_TRUE(m.files().PathFileExists(u"C:\\one"));
  EXPECT_FALSE(m.files().CreateDirectory(u"C:\\two"));
  EXPECT_TRUE(m.NthCallFailed());
  EXPECT_FALSE(m.files().PathFileExists(u"C:\\two"));
}

// A call that cannot fail answers as usual and does not pass its failure on to the next call;
// the record still says that the chosen call never failed.
TEST(FailingCalls, ACallThatCannotFailKeepsItsAnswer) {
  SimMachine m;
  AddPlainVolumes(m);
  m.FailNthCall("GetWindowsDirectory", 1, ERROR_ACCESS_DENIED_);
  EXPECT_EQ(m.system().GetWindowsDirectory(), u"C:\\Windows");
  EXPECT_TRUE(m.files().CreateDirectory(u"C:\\next"));
  EXPECT_FALSE(m.NthCallFailed());
}

// Calls made through handles fail too: file reads and writes, registry values, device requests.
TEST(FailingCalls, HandleCallsFail) {
  SimMachine m;
  AddPlainVolumes(m);
  m.PutFile(u"C:\\a.txt", "abc");
  Result<std::unique_ptr<Handle>> file = m.files().CreateFile(
      u"C:\\a.txt", GENERIC_READ_ | GENERIC_WRITE_, 0, OPEN_EXISTING_, FILE_ATTRIBUTE_NORMAL_);
  ASSERT_TRUE(file);
  m.FailNthCall("Handle.Read", 1, ERROR_ACCESS_DENIED_);
  EXPECT_FALSE((*file)->Read(3));
  EXPECT_EQ(ValueOf((*file)->Read(3)), (std::vector<uint8_t>{'a', 'b', 'c'}));
  m.FailNthCall("Handle.Write", 1, ERROR_ACCESS_DENIED_);
  const uint8_t byte = 'd';
  EXPECT_FALSE((*file)->Write(&byte, 1));
  EXPECT_EQ(m.FileBytes(u"C:\\a.txt"), "abc");

  ASSERT_TRUE(m.PutRegDword(u"SOFTWARE\\Test", u"Count", 1));
  auto key = m.registry().RegOpenKeyEx(u"SOFTWARE\\Test", 0, KEY_READ_);
  ASSERT_TRUE(key);
  m.FailNthCall("RegQueryValueEx", 1, ERROR_ACCESS_DENIED_);
  EXPECT_EQ((*key)->QueryValue(u"Count", 4u).error(), ERROR_ACCESS_DENIED_);
  EXPECT_EQ((*key)->QueryValue(u"Count", 4u).error(), ERROR_SUCCESS_);
}

}  // namespace
}  // namespace lwp
