#include "system/path_table.h"

#include <gtest/gtest.h>

namespace lwp {
namespace {

TEST(PathTable, TheLastLetterWrittenStaysAndItsCaseIsKept) {
  ResetPathTable();
  SetPathDrive(PathSlot::EfiStorePath, u'Y');
  SetPathDrive(PathSlot::EfiStorePath, u'Z');
  EXPECT_EQ(u"Z:\\EFI\\Microsoft\\Boot\\BCD", CopyPath(PathSlot::EfiStorePath));
  SetPathDrive(PathSlot::WinloadExePath, u'd');
  EXPECT_EQ(u"d:\\windows\\system32\\winload.exe", CopyPath(PathSlot::WinloadExePath));
  // Other slots keep their placeholder until written.
  EXPECT_EQ(u'X', PathOf(PathSlot::NtdllPath)[0]);
  ResetPathTable();
  EXPECT_EQ(u"X:\\EFI\\Microsoft\\Boot\\BCD", CopyPath(PathSlot::EfiStorePath));
}

TEST(PathTable, APathOnAnotherDriveLeavesTheTableAsItIs) {
  ResetPathTable();
  SetPathDrive(PathSlot::EfiStorePath, u'Y');
  EXPECT_EQ(u"d:\\EFI\\Microsoft\\Boot\\BCD", PathOnDrive(PathSlot::EfiStorePath, u'd'));
  EXPECT_EQ(u"Y:\\EFI\\Microsoft\\Boot\\BCD", CopyPath(PathSlot::EfiStorePath));
  ResetPathTable();
}

}  // namespace
}  // namespace lwp
