/*
 * Tests the loader that turns a JSON description into a simulated machine. Impossible descriptions
 * must give no machine and a message that starts with the source's name and the path of the
 * offending field. A good description must show up in what the machine then answers, from its
 * registry and files to calls told to fail. The last test loads the example from the format's
 * documentation, which ties that text to the loader.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "platform/sim/sim_description.h"
#include "tests/support/machine.h"
#include "tests/support/result_value.h"

namespace lwp {
namespace {

// One MBR disk of 1 GiB with two partitions, as the bad descriptions below start from.
std::string Disk(const std::string& partitions = R"(
    {"number": 1, "offset": "1 MiB", "length": "100 MiB", "type": "ntfs"},
    {"number": 2, "offset": "101 MiB", "length": "100 MiB", "type": "ntfs"})") {
  // The disk number is fixed at 0, so a description that uses this twice has two disks of the same
  // number, which the first case below relies on. A caller's own partition text replaces both
  // default partitions.
  return R"({"number": 0, "size": "1 GiB", "style": "mbr", "partitions": [)" + partitions + "]}";
}

// Only one problem is reported for each description. In the first case the second disk also has a
// partition that is too long, but the repeated number is what the message names. In the second
// case the partition starts at 1048576 and is 2147483648 bytes long, so it ends at 2148532224,
// past the disk's 1073741824 bytes. Letters collide regardless of case, and a misspelt field is an
// error, not ignored.
TEST(SimDescription, RefusesImpossibleMachinesNamingTheField) {
  struct Case {
    std::string json;
    std::string message;  // after "x.json: "
  } cases[] = {
      {R"({"disks": [)" + Disk() + "," +
           Disk(R"({"number": 1, "offset": "1 MiB", "length": "2 GiB"})") + "]}",
       "disks[1].number: a second disk with this number"},
      {R"({"disks": [)" + Disk() +
           R"(, {"number": 1, "size": "1 GiB", "style": "mbr", "partitions": [
          {"number": 1, "offset": "1 MiB", "length": "2 GiB"}]}]})",
       "disks[1].partitions[0].length: the partition ends beyond the disk's end (1073741824 "
       "bytes)"},
      {R"({"disks": [)" + Disk() +
           R"(], "volumes": [{"guid": "{00000000-0000-0000-0000-000000000001}",
          "disk": 0, "partition": 3}]})",
       "volumes[0].partition: disk 0 has no partition 3"},
      {R"({"disks": [)" + Disk() + R"(], "volumes": [
          {"guid": "{00000000-0000-0000-0000-000000000001}", "disk": 0, "partition": 1, "letter": "C"},
          {"guid": "{00000000-0000-0000-0000-000000000002}", "disk": 0, "partition": 2, "letter": "c"}]})",
       "volumes[1].letter: the letter c is already used by volumes[0].letter"},
      {R"({"volumes": [{"guid": "{00000000-0000-0000-0000-000000000001}", "letter": "1"}]})",
       "volumes[0].letter: expected one drive letter, A-Z or a-z"},
      {R"({"letters": [{"letter": "CD", "driveType": "cdrom"}]})",
       "letters[0].letter: expected one drive letter, A-Z or a-z"},
      {R"({"volumes": [{"guid": "{00000000-0000-0000-0000-000000000001}", "disk": 4, "partition": 1}]})",
       "volumes[0].disk: no disk 4"},
      {R"({"disks": [{"number": 0, "size": "1 GiB", "stlye": "mbr"}]})",
       "disks[0].stlye: unknown field"},
      {R"({"disks": [{"number": 0, "size": "1 GB"}]})",
       "disks[0].size: unknown unit \"GB\" (B, KiB, MiB, GiB, TiB)"},
      {R"({"system": {"firmware": "efi"}})", "system.firmware: expected \"uefi\" or \"bios\""},
      {R"({"system": {"machine": "ia64"}})",
       "system.machine: expected \"x86\", \"x64\" or \"arm64\""},
      {R"({"system": {"machine": "x86", "wow64": true}})",
       "system.wow64: the program is never WOW64 on x86 Windows"},
      {R"({"system": {"machine": "arm64", "wow64": false}})",
       "system.wow64: the program is always WOW64 on 64-bit Windows"},
      {R"({"system": {"proxy": {"asksLogon": "always"}}})",
       "system.proxy.asksLogon: expected \"none\", \"detected\" or \"configured\""},
      {R"({"system": {"firmware": "uefi", "longMode": false}})",
       "system.longMode: x64 Windows runs only on a processor with 64-bit mode"},
      {R"({"system": {"defaultOwner": "user"}})",
       "system.defaultOwner: expected \"Administrators\" or \"creator\""},
      {R"({"volumes": [{"guid": "{1}"}]})",
       "volumes[0].guid: expected a GUID in braces, {xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}"},
      {R"({"volumes": [{"guid": "{00000000-0000-0000-0000-000000000001}", "letter": "C",
          "files": [{"path": "\\a.txt", "text": "a", "hex": "00"}]}]})",
       "volumes[0].files[0]: give one of text, base64 or hex"},
      {R"({"volumes": [{"guid": "{00000000-0000-0000-0000-000000000001}", "letter": "C",
          "files": [{"path": "\\Boot\\BCD", "fixture": "bcd/absent.BCD"}]}]})",
       "volumes[0].files[0].fixture: no such fixture file"},
      {R"({"volumes": [{"guid": "{00000000-0000-0000-0000-000000000001}", "letter": "C",
          "files": [{"path": "\\Boot\\BCD", "text": "not a hive"}]}],
          "hives": [{"key": "BCD00000000", "file": "C:\\Boot\\BCD"}]})",
       "hives[0].file: the file is not a registry hive"},
      {R"({"volumes": [{"guid": "{00000000-0000-0000-0000-000000000001}", "letter": "C",
          "mountPoints": ["Q:\\mnt\\"]}]})",
       "volumes[0].mountPoints[0]: no volume has the letter Q"},
      {R"({"registry": [{"key": "SOFTWARE\\X", "values": [{"name": "v", "string": "a", "dword": 1}]}]})",
       "registry[0].values[0]: give exactly one of string, strings, dword, qword, hex, base64"},
      // BitLocker: an encrypted volume's partition carries its mark, and what protects it is
      // said when protection is on.
      {R"({"disks": [)" + Disk() + R"(], "volumes": [
          {"guid": "{00000000-0000-0000-0000-000000000001}", "disk": 0, "partition": 1,
           "bitLocker": {"protectors": ["tpm"]}}]})",
       "volumes[0].bitLocker: the volume's partition does not carry BitLocker's mark"},
      {R"({"disks": [)" +
           Disk(R"({"number": 1, "offset": "1 MiB", "length": "100 MiB", "oem": "-FVE-FS-"})") +
           R"(], "volumes": [{"guid": "{00000000-0000-0000-0000-000000000001}", "disk": 0,
           "partition": 1, "bitLocker": {"protection": "on"}}]})",
       "volumes[0].bitLocker.protectors: protection on or suspended needs a protector"},
      {R"({"disks": [)" +
           Disk(R"({"number": 1, "offset": "1 MiB", "length": "100 MiB", "oem": "-FVE-FS-"})") +
           R"(], "volumes": [{"guid": "{00000000-0000-0000-0000-000000000001}", "disk": 0,
           "partition": 1, "bitLocker": {"protectors": ["tpm"], "suspendCount": 1}}]})",
       "volumes[0].bitLocker.suspendCount: only a suspended volume has a count"},
      {R"({"disks": [)", "not valid JSON"},
  };
  for (const Case& c : cases) {
    // The cases have no names, so the description itself identifies the one that failed.
    SCOPED_TRACE(c.json);
    SimDescriptionResult r = LoadSimMachineText(c.json, "x.json");
    EXPECT_FALSE(r.machine);
    // Searching backwards from position 0 can match only at the very start, so this is a test for
    // a prefix. Text after the expected message is allowed, which lets the last case leave out the
    // details of the JSON error.
    EXPECT_EQ(0u, r.error.rfind("x.json: " + c.message, 0)) << r.error;
  }
}

// Covers loading from a real file, where the path takes the place of the name given with a text,
// and then one description that uses many fields at once.
TEST(SimDescription, AFileIsNamedInItsMessagesAndAGoodOneLoadsWhole) {
  std::string dir = ::testing::TempDir();
  std::string path = dir + "/bad-machine.json";
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the loader opens the file.
  std::ofstream(path) << R"({"disks": [{"number": 0, "size": -5}]})";
  SimDescriptionResult bad = LoadSimMachineFile(path);
  EXPECT_FALSE(bad.machine);
  // Compared whole, unlike the prefixes above, so nothing may follow the message.
  EXPECT_EQ(path + ": disks[0].size: must not be negative", bad.error);

  // In a raw string the backslashes reach the JSON parser as written, and there each pair stands
  // for one. The volume list is told to fail with 21 although the description has a volume, and
  // the registry key refuses to be opened although it has values.
  auto m = MachineFromJson(R"({
    "system": {"systemRoot": "D:\\Windows", "version": "6.1.7601", "firmware": "bios", "codePage": 1252,
               "enabledPrivileges": ["SeBackupPrivilege"]},
    "failing": {"ListVolumes": 21},
    "disks": [{"number": 0, "size": "1 GiB", "style": "mbr", "signature": "0x1234",
               "partitions": [{"number": 1, "offset": "1 MiB", "length": "512 MiB", "type": "ntfs", "active": true}]}],
    "volumes": [{"guid": "{00000000-0000-0000-0000-000000000001}", "disk": 0, "partition": 1, "letter": "D",
                 "files": [{"path": "\\Windows\\System32\\ntdll.dll", "base64": "TVo=", "version": "6.1.7601.24545",
                            "attributes": ["readonly"]}]}],
    "registry": [{"key": "SOFTWARE\\Test", "values": [
       {"name": "Odd", "type": "REG_SZ", "hex": "41 00"}, {"name": "List", "strings": ["a", "b"]}],
       "denyOpen": true}]
  })");
  EXPECT_EQ(u"D:\\Windows", m->system().ReadKernelSharedData().ntSystemRoot);
  EXPECT_EQ(1252u, m->system().AnsiCodePage());
  EXPECT_TRUE(m->PrivilegeEnabled(u"SeBackupPrivilege"));
  // The error comes from the failing section and not from the state of the disks.
  EXPECT_EQ(21u, m->storage().ListVolumes().error());
  // TVo= is base64 for the two bytes 0x4D 0x5A, the letters MZ.
  EXPECT_EQ("MZ", m->FileBytes(u"D:\\Windows\\System32\\ntdll.dll"));
  EXPECT_EQ(win::FILE_ATTRIBUTE_READONLY_,
            ValueOf(m->files().GetFileAttributes(u"D:\\Windows\\System32\\ntdll.dll")));
  // Bytes given as hex are stored exactly as written, even under REG_SZ: two bytes, with no
  // terminating zero added. This is how a description can hold a malformed string.
  EXPECT_EQ(std::vector<uint8_t>({0x41, 0}), m->RegValue(u"SOFTWARE\\Test", u"Odd")->data);
  EXPECT_EQ(std::vector<std::u16string>({u"a", u"b"}),
            *RegMultiString(*m, u"SOFTWARE\\Test", u"List"));
  // A program opening the key is denied, while the test's own look at its values, just above, is
  // not held back by that.
  EXPECT_EQ(win::ERROR_ACCESS_DENIED_,
            m->registry().RegOpenKeyEx(u"SOFTWARE\\Test", 0, win::KEY_READ_).error());
}

}  // namespace
}  // namespace lwp

namespace lwp {
namespace {

// Reads the example out of the documentation in the source tree, so an edit there that the loader
// does not accept fails here.
TEST(SimDescription, TheDocumentedExampleLoads) {
  std::ifstream in(SourceDir() + "/docs/machine-format.md");
  // The extra parentheses around the first argument keep this from being parsed as a function
  // declaration.
  std::string doc((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t section = doc.find("## Complete example");
  // Also stops the test when the file could not be opened: the text is then empty and the heading
  // is not found.
  ASSERT_NE(std::string::npos, section);
  // The search starts at the heading, so JSON blocks earlier in the document are passed over. The
  // 8 is the length of the opening fence, three backquotes, json and the line break, and puts
  // begin on the first character of the JSON.
  size_t begin = doc.find("```json\n", section) + 8;
  // Searching from begin finds the closing fence and not the opening one again.
  size_t end = doc.find("```", begin);
  auto m = MachineFromJson(doc.substr(begin, end - begin));
  // These expectations describe the documented example itself, so adding or removing a volume
  // there means changing the count here.
  EXPECT_EQ(3u, m->Volumes().size());
  EXPECT_TRUE(m->RegKeyExists(u"BCD00000000\\Objects"));
}

}  // namespace
}  // namespace lwp
