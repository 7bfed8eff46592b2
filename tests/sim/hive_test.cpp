/*
 * Checks how registry hives are loaded from files, changed and written back. A test copies a
 * fixture store into the simulated machine, mounts it under a key, edits it through the registry
 * calls and unloads it; the file is then dumped by an outside reader, so a mistake shared by the
 * sim's own reading and writing cannot hide. Key handles must be closed before the unload, which
 * is refused while one is open. The dump needs /usr/bin/python3 with the hivex module.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "platform/sim/sim_machine.h"
#include "tests/support/machine.h"
#include "tests/support/sim_disks.h"

namespace lwp {
namespace {

using namespace win;

// Every key and value of a hive file as python3-hivex (a reader independent of the sim) shows
// it: "R <root name>", then "K <path>" and "V <path> <name> <type> <hex>" lines.
std::vector<std::string> ReadHiveIndependently(const std::string& file) {
  const char* script = R"PY(
import sys, hivex
h = hivex.Hivex(sys.argv[1])
def walk(node, path):
    print("K " + path)
    for v in h.node_values(node):
        t, data = h.value_value(v)
        print("V %s %s %d %s" % (path, h.value_key(v), t, data.hex()))
    for child in h.node_children(node):
        walk(child, path + "\\" + h.node_name(child))
print("R " + h.node_name(h.root()))
walk(h.root(), "")
)PY";
  // The script is written next to the hive. The stream is a temporary, so it is flushed and closed
  // at the end of its statement, before python starts. Both paths go to the shell in single quotes
  // and must not contain one.
  std::string scriptFile = file + ".dump.py";
  std::ofstream(scriptFile) << script;
  std::vector<std::string> lines;
  FILE* p = popen(("/usr/bin/python3 '" + scriptFile + "' '" + file + "'").c_str(), "r");
  // A failure to start the reader gives an empty list, as does a script that stops before its
  // first line, so callers must check that the dump is not empty before they look into it.
  if (!p)
    return lines;
  char buf[4096];
  while (fgets(buf, sizeof buf, p)) {
    std::string line = buf;
    if (!line.empty() && line.back() == '\n')
      line.pop_back();
    lines.push_back(line);
  }
  pclose(p);
  return lines;
}

// The hex that the reader prints for a REG_SZ with its NUL.
std::string SzHex(const std::u16string& text) {
  std::string hex;
  char buf[8];
  // Appends the NUL to the text and writes each UTF-16 unit low byte first: "Wi" becomes
  // 570069000000.
  for (char16_t c : text + u'\0') {
    std::snprintf(buf, sizeof buf, "%02x%02x", c & 0xFF, c >> 8);
    hex += buf;
  }
  return hex;
}

class SimHive : public ::testing::Test {
 protected:
  // Loading and unloading hives needs these privileges enabled. The copy is checked with EXPECT
  // because ASSERT returns from the function, which gtest cannot do in a constructor.
  SimHive() {
    AddPlainVolumes(m);
    m.SetPrivilegeEnabled(u"SeBackupPrivilege", true);
    m.SetPrivilegeEnabled(u"SeRestorePrivilege", true);
    EXPECT_TRUE(m.CopyHostFile(u"C:\\Boot\\BCD", FixturePath("bcd/empty-store.BCD")));
  }
  SimMachine m;
};

TEST_F(SimHive, RoundTripKeepsRootNameTypesAndOddSizes) {
  ASSERT_EQ(ERROR_SUCCESS_, m.registry().RegLoadKey(u"BCD00000000", u"c:\\boot\\bcd").error());
  EXPECT_EQ(std::vector<std::u16string>({u"Description", u"Objects"}),
            m.RegSubKeys(u"BCD00000000"));
  {
    // The path below Objects does not exist yet, so the call creates the missing keys in between
    // as well. The enclosing block closes the key before the unload.
    auto key = m.registry().RegCreateKeyEx(u"BCD00000000\\Objects\\{x}\\Elements\\12000004",
                                           REG_OPTION_BACKUP_RESTORE_, KEY_SET_VALUE_);
    ASSERT_TRUE(key);
    // Types and sizes disagree on purpose: strings without their ending, a DWORD of eight bytes, a
    // value with no data and the unnamed default value. Each must be stored as given, neither
    // padded nor cut to fit its type.
    struct V {
      const char16_t* name;
      uint32_t type;
      std::vector<uint8_t> data;
    } values[] = {
        {u"Sz", REG_SZ_, {'W', 0, 'i', 0, 0, 0}},
        {u"SzNoNul", REG_SZ_, {'W', 0, 'i', 0}},
        {u"Multi", REG_MULTI_SZ_, {'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0}},
        {u"MultiNoEnd", REG_MULTI_SZ_, {'a', 0, 0, 0}},
        {u"Dword", REG_DWORD_, {4, 3, 2, 1}},
        {u"WideDword", REG_DWORD_, {1, 0, 0, 0, 0, 0, 0, 0}},
        {u"Binary", REG_BINARY_, {0xde, 0xad, 0xbe}},
        {u"Qword", REG_QWORD_, {1, 2, 3, 4, 5, 6, 7, 8}},
        {u"Empty", REG_BINARY_, {}},
        {u"", REG_SZ_, {'d', 0, 0, 0}},
    };
    for (const V& v : values)
      EXPECT_EQ(ERROR_SUCCESS_,
                (*key)->SetValue(v.name, v.type, v.data.data(), uint32_t(v.data.size())).error());
  }
  ASSERT_EQ(ERROR_SUCCESS_, m.registry().RegUnLoadKey(u"bcd00000000").error());
  EXPECT_FALSE(m.RegKeyExists(u"BCD00000000"));

  // Dumped after the unload, by which time the changes must have reached the file.
  std::vector<std::string> dump = ReadHiveIndependently(*m.HostPath(u"C:\\Boot\\BCD"));
  auto has = [&](const std::string& line) {
    return std::find(dump.begin(), dump.end(), line) != dump.end();
  };
  ASSERT_FALSE(dump.empty());
  EXPECT_EQ("R NewStoreRoot", dump[0]);
  // The trailing space separates the path from the value name. The unnamed value therefore shows
  // as two spaces before its type, and the empty one ends in a space with no hex after it.
  const std::string e = "\\Objects\\{x}\\Elements\\12000004 ";
  EXPECT_TRUE(has("V \\Description KeyName 1 " + SzHex(u"BCD00000001")))
      << "the store's own values stay";
  for (const char* line :
       {"Sz 1 570069000000", "SzNoNul 1 57006900", "Multi 7 61000000620000000000",
        "MultiNoEnd 7 61000000", "Dword 4 04030201", "WideDword 4 0100000000000000",
        "Binary 3 deadbe", "Qword 11 0102030405060708", "Empty 3 ", " 1 64000000"})
    EXPECT_TRUE(has("V " + e + line)) << line;

  // Loaded again, the sim sees the same bytes.
  ASSERT_EQ(ERROR_SUCCESS_, m.registry().RegLoadKey(u"BCD00000000", u"C:\\Boot\\BCD").error());
  auto wide = m.RegValue(u"BCD00000000\\Objects\\{X}\\Elements\\12000004", u"widedword");
  ASSERT_TRUE(wide);
  EXPECT_EQ(REG_DWORD_, wide->type);
  EXPECT_EQ(8u, wide->data.size());
}

TEST_F(SimHive, LoadRefusesAsWindowsDoes) {
  // A second hive file, so that the load onto an occupied key below fails because of the key and
  // not because its file is in use.
  m.CopyHostFile(u"D:\\BCD", FixturePath("bcd/minimal.hive"));
  m.SetPrivilegeEnabled(u"SeRestorePrivilege", false);
  EXPECT_EQ(ERROR_PRIVILEGE_NOT_HELD_,
            m.registry().RegLoadKey(u"BCD00000000", u"C:\\Boot\\BCD").error());
  m.SetPrivilegeEnabled(u"SeRestorePrivilege", true);

  ASSERT_EQ(ERROR_SUCCESS_, m.registry().RegLoadKey(u"BCD00000000", u"C:\\Boot\\BCD").error());
  // The same file under another key name and in another case: the path is matched as a file, so
  // the hive already loaded from it blocks the second load.
  EXPECT_EQ(ERROR_SHARING_VIOLATION_, m.registry().RegLoadKey(u"OTHER", u"C:\\BOOT\\BCD").error());
  EXPECT_EQ(ERROR_ALREADY_EXISTS_, m.registry().RegLoadKey(u"bcd00000000", u"D:\\BCD").error());
  // The loaded file is held without sharing.
  EXPECT_EQ(ERROR_SHARING_VIOLATION_,
            m.files().CopyFile(u"C:\\Boot\\BCD", u"D:\\copy", false).error());
  EXPECT_FALSE(m.files().DeleteFile(u"C:\\Boot\\BCD"));
  EXPECT_EQ(ERROR_SHARING_VIOLATION_,
            m.files()
                .CreateFile(u"C:\\Boot\\BCD", GENERIC_READ_, FILE_SHARE_READ_ | FILE_SHARE_WRITE_,
                            OPEN_EXISTING_, 0)
                .error());
  {
    auto open = m.registry().RegOpenKeyEx(u"BCD00000000\\Objects", 0, KEY_READ_);
    // An open key anywhere below the mount point keeps the hive loaded. Both handles in this block
    // are gone at its end, which lets the next unload succeed.
    EXPECT_EQ(ERROR_ACCESS_DENIED_, m.registry().RegUnLoadKey(u"BCD00000000").error());
    auto gone = m.registry().RegOpenKeyEx(u"BCD00000000", 0, KEY_READ_);
  }
  EXPECT_EQ(ERROR_SUCCESS_, m.registry().RegUnLoadKey(u"BCD00000000").error());
  EXPECT_EQ(ERROR_FILE_NOT_FOUND_, m.registry().RegUnLoadKey(u"BCD00000000").error());
  // The same copy that was refused while the hive was loaded now works, so the unload has released
  // the file.
  EXPECT_TRUE(m.files().CopyFile(u"C:\\Boot\\BCD", u"D:\\copy", false));
}

TEST_F(SimHive, AStoreMountedAtStartIsCommittedToItsOwnFile) {
  // Windows mounts the system store itself, through a volume that has no letter.
  SimVolume esp;
  // The number is printed with eight digits in the volume name, so 0xE5 becomes 000000e5 in the
  // path below. Both must change together.
  esp.guid.data1 = 0xE5;
  esp.fileSystem = u"FAT32";
  m.AddVolume(esp);
  std::u16string store =
      u"\\\\?\\Volume{000000e5-0000-0000-0000-000000000000}\\EFI\\Microsoft\\Boot\\BCD";
  ASSERT_TRUE(m.CopyHostFile(store, FixturePath("bcd/uefi-system.BCD")));
  ASSERT_EQ(ERROR_SUCCESS_, m.MountHive(u"BCD00000000", store));
  // Real stores hold lower-case object keys; any case finds them.
  EXPECT_TRUE(m.registry().RegOpenKeyEx(
      u"BCD00000000\\Objects\\{9DEA862C-5CDD-4E70-ACC1-F32B344D4795}", 0, KEY_READ_));
  // Uses the lower-case spelling found in the store, because the dump is compared exactly, case
  // included.
  m.PutRegString(
      u"BCD00000000\\Objects\\{9dea862c-5cdd-4e70-acc1-f32b344d4795}\\Elements\\12000004",
      u"Element", u"Boot Manager");
  ASSERT_EQ(ERROR_SUCCESS_, m.registry().RegUnLoadKey(u"BCD00000000").error());
  // The store's path is resolved through the volume name, so this reads the very file it was
  // mounted from. The root name must survive the rewrite along with the new element.
  std::vector<std::string> dump = ReadHiveIndependently(*m.HostPath(store));
  ASSERT_FALSE(dump.empty());
  EXPECT_EQ("R NewStoreRoot", dump[0]);
  std::string element =
      "V \\Objects\\{9dea862c-5cdd-4e70-acc1-f32b344d4795}\\Elements\\12000004 Element 1 " +
      SzHex(u"Boot Manager");
  EXPECT_NE(dump.end(), std::find(dump.begin(), dump.end(), element));
}

}  // namespace
}  // namespace lwp
