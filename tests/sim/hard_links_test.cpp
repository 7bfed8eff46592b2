// Hard links of the simulated machine: one file under several names, as NTFS keeps it.
#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/sim/sim_description.h"
#include "platform/sim/sim_machine.h"
#include "tests/support/result_value.h"
#include "tests/support/sim_disks.h"

namespace lwp {
namespace {

using namespace win;

constexpr char16_t kFirst[] = u"C:\\Windows\\System32\\config\\SAM";
constexpr char16_t kSecond[] = u"C:\\WINPE\\BOOT.SDI";

class SimHardLinks : public ::testing::Test {
 protected:
  SimHardLinks() {
    AddPlainVolumes(m);
    EXPECT_TRUE(m.PutFile(kFirst, "one"));
    EXPECT_TRUE(m.MakeFolders(u"C:\\WINPE"));
  }
  SimMachine m;
};

// The owner, list and attributes belong to the file: a name in another folder neither inherits
// that folder's list nor keeps a change of its own.
TEST_F(SimHardLinks, OneOwnerAndListForEveryName) {
  FileSecurity system{kSidSystem, true, {{kSidSystem, true, FILE_ALL_ACCESS_, 0}}};
  ASSERT_TRUE(m.PutSecurity(kFirst, system));
  ASSERT_TRUE(m.PutHardLink(kSecond, kFirst));
  EXPECT_EQ(m.SecurityOf(kSecond), m.SecurityOf(kFirst));
  EXPECT_EQ(m.SecurityOf(kSecond)->owner, kSidSystem);

  m.SetPrivilegeEnabled(u"SeTakeOwnershipPrivilege", true);
  Result<std::unique_ptr<Handle>> h =
      m.files().CreateFile(kSecond, WRITE_OWNER_, FILE_SHARE_READ_, OPEN_EXISTING_, 0);
  ASSERT_TRUE(h);
  ASSERT_TRUE((*h)->SetOwner(kSidAdministrators));
  EXPECT_EQ(m.SecurityOf(kFirst)->owner, kSidAdministrators);
  ASSERT_TRUE(m.files().SetFileAttributes(kSecond, FILE_ATTRIBUTE_HIDDEN_));
  EXPECT_EQ(ValueOf(m.files().GetFileAttributes(kFirst)), FILE_ATTRIBUTE_HIDDEN_);
}

// The refusals Windows has on one volume are contract cases; the scratch folder under Wine has
// no second volume.
TEST_F(SimHardLinks, RefusedAcrossVolumes) {
  ASSERT_TRUE(m.PutFile(u"D:\\other.bin", "d"));
  EXPECT_EQ(m.files().CreateHardLink(kSecond, u"D:\\other.bin").error(),
            17u /* ERROR_NOT_SAME_DEVICE */);
  EXPECT_FALSE(m.files().PathFileExists(kSecond));
}

// A description names a second name of a file listed before it; nothing else may describe it.
TEST(SimHardLinkDescription, MakesASecondNameOrRefusesIt) {
  auto describe = [](const std::string& second) {
    return LoadSimMachineText(
        R"({"volumes": [{"guid": "{00000000-0000-0000-0000-00000000000c}", "letter": "C",
            "files": [{"path": "\\Windows\\win.ini", "text": "[fonts]"}, )" +
            second + "]}]}",
        "x.json");
  };
  SimDescriptionResult good = describe(R"({"path": "\\WINPE\\BOOT.SDI",
                                          "hardLink": "C:\\Windows\\win.ini"})");
  ASSERT_TRUE(good.machine) << good.error;
  EXPECT_EQ(good.machine->FileBytes(u"C:\\WINPE\\BOOT.SDI"), "[fonts]");
  Result<std::unique_ptr<Handle>> h = good.machine->files().CreateFile(
      u"C:\\WINPE\\BOOT.SDI", GENERIC_READ_, FILE_SHARE_READ_, OPEN_EXISTING_, 0);
  ASSERT_TRUE(h);
  EXPECT_EQ(ValueOf((*h)->LinkCount()), 2u);

  SimDescriptionResult missing = describe(R"({"path": "\\b.bin", "hardLink": "C:\\absent.bin"})");
  EXPECT_NE(missing.error.find("volumes[0].files[1].hardLink: cannot be made"), std::string::npos)
      << missing.error;
  SimDescriptionResult content =
      describe(R"({"path": "\\b.bin", "hardLink": "C:\\Windows\\win.ini", "text": "x"})");
  EXPECT_NE(content.error.find("volumes[0].files[1]: a second name has"), std::string::npos)
      << content.error;
}

}  // namespace
}  // namespace lwp
