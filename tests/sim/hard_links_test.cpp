// Hard links of the simulated machine: one file under several names, as NTFS keeps it.
#include <gtest/gtest.h>

#include "platform/sim/sim_description.h"
#include "platform/sim/sim_machine.h"
#include "tests/sim/sim_test_machine.h"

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
  std::optional<uint32_t> LinkCount(const std::u16string& path) {
    Opened<Handle> h =
        m.CreateFile(path, GENERIC_READ_, FILE_SHARE_READ_ | FILE_SHARE_WRITE_, OPEN_EXISTING_, 0);
    return h ? h.object->LinkCount() : std::nullopt;
  }
  SimMachine m;
};

// Writes through one name show under the other; removing a name, by either way Windows has,
// leaves the data with the names that remain; a rename keeps the name counted.
TEST_F(SimHardLinks, NamesShareTheDataAndTheCountUntilTheLastGoes) {
  ASSERT_TRUE(m.CreateHardLink(kSecond, kFirst));
  EXPECT_EQ(LinkCount(kFirst), 2u);
  EXPECT_EQ(LinkCount(kSecond), 2u);
  {
    Opened<Handle> h = m.CreateFile(kSecond, GENERIC_WRITE_, 0, OPEN_EXISTING_, 0);
    ASSERT_TRUE(h);
    ASSERT_EQ(h.object->Write(reinterpret_cast<const uint8_t*>("two"), 3), 3u);
  }
  EXPECT_EQ(m.FileBytes(kFirst), "two");

  ASSERT_TRUE(m.MoveFileEx(kSecond, u"C:\\WINPE\\moved", 0));
  EXPECT_EQ(LinkCount(kFirst), 2u);
  {
    Opened<Handle> h = m.CreateFile(u"C:\\WINPE\\moved", DELETE_, FILE_SHARE_READ_, OPEN_EXISTING_,
                                    FILE_FLAG_OPEN_REPARSE_POINT_);
    ASSERT_TRUE(h);
    ASSERT_TRUE(h.object->DeleteOnClose());
  }
  EXPECT_FALSE(m.PathFileExists(u"C:\\WINPE\\moved"));
  EXPECT_EQ(LinkCount(kFirst), 1u);
  EXPECT_EQ(m.FileBytes(kFirst), "two");

  ASSERT_TRUE(m.PutHardLink(kSecond, kFirst));
  ASSERT_TRUE(m.DeleteFile(kFirst));
  EXPECT_EQ(LinkCount(kSecond), 1u);
  EXPECT_EQ(m.FileBytes(kSecond), "two");
}

// The owner, list and attributes belong to the file: a name in another folder neither inherits
// that folder's list nor keeps a change of its own.
TEST_F(SimHardLinks, OneOwnerAndListForEveryName) {
  FileSecurity system{kSidSystem, true, {{kSidSystem, true, FILE_ALL_ACCESS_, 0}}};
  ASSERT_TRUE(m.PutSecurity(kFirst, system));
  ASSERT_TRUE(m.PutHardLink(kSecond, kFirst));
  EXPECT_EQ(m.SecurityOf(kSecond), m.SecurityOf(kFirst));
  EXPECT_EQ(m.SecurityOf(kSecond)->owner, kSidSystem);

  m.SetPrivilegeEnabled(u"SeTakeOwnershipPrivilege", true);
  Opened<Handle> h = m.CreateFile(kSecond, WRITE_OWNER_, FILE_SHARE_READ_, OPEN_EXISTING_, 0);
  ASSERT_TRUE(h);
  ASSERT_TRUE(h.object->SetOwner(kSidAdministrators));
  EXPECT_EQ(m.SecurityOf(kFirst)->owner, kSidAdministrators);
  ASSERT_TRUE(m.SetFileAttributes(kSecond, FILE_ATTRIBUTE_HIDDEN_));
  EXPECT_EQ(m.GetFileAttributes(kFirst), FILE_ATTRIBUTE_HIDDEN_);
}

TEST_F(SimHardLinks, RefusedAsWindowsRefusesThem) {
  struct Case {
    const char* what;
    const char16_t* name;
    const char16_t* existing;
    WinError error;
  };
  ASSERT_TRUE(m.PutFile(u"D:\\other.bin", "d"));
  ASSERT_TRUE(m.PutFile(u"C:\\WINPE\\taken", "t"));
  for (const Case& c : {
           Case{"the name is taken", u"C:\\WINPE\\taken", kFirst, ERROR_ALREADY_EXISTS_},
           Case{"no such file", kSecond, u"C:\\absent", ERROR_FILE_NOT_FOUND_},
           Case{"no such folder", u"C:\\absent\\x", kFirst, ERROR_PATH_NOT_FOUND_},
           Case{"another volume", kSecond, u"D:\\other.bin", 17 /* NOT_SAME_DEVICE */},
           Case{"a folder", kSecond, u"C:\\WINPE", ERROR_ACCESS_DENIED_},
       }) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(m.CreateHardLink(c.name, c.existing));
    EXPECT_EQ(m.LastError(), c.error);
  }
  EXPECT_EQ(m.FileBytes(u"C:\\WINPE\\taken"), "t");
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
  Opened<Handle> h = good.machine->CreateFile(u"C:\\WINPE\\BOOT.SDI", GENERIC_READ_,
                                              FILE_SHARE_READ_, OPEN_EXISTING_, 0);
  ASSERT_TRUE(h);
  EXPECT_EQ(h.object->LinkCount(), 2u);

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
