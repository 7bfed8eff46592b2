/*
 * Checks which manifest entries may become files in the package folder, first for a bare path and
 * then for whole IMAGE elements. The fixture installs a simulated machine, scrambles and parses a
 * small manifest, and hands its element to ReadPackageEntry, which yields a complete entry or
 * nothing. The reader takes the Windows drive from that machine and reports refused paths in the
 * shared run log, so the log has to be emptied before a test counts its lines.
 */
#include "package/package_entry.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include "package/manifest.h"
#include "platform/sim/sim_machine.h"
#include "system/run_log.h"
#include "text/wide.h"
#include "tools/publish/manifest_writer.h"

namespace lwp {
namespace {

// The folder name matches in either case and exactly one plain name must follow it. Device names
// are refused with or without an extension, as nul.txt shows, but only when the whole stem
// matches: COM10 and CONSOLE are ordinary names.
TEST(PackageFilePath, OnlyPlainFilesDirectlyInsideTheWinPeFolderOfTheDrive) {
  struct Case {
    std::u16string path;
    bool accepted;
  } cases[] = {
      {u"C:\\WINPE\\WINPE.WIM", true},
      {u"C:\\winpe\\boot.sdi", true},
      {u"C:\\WINPE\\localwinpe.xml", true},
      {u"C:\\WINPE\\映像 1.wim", true},
      {u"C:\\WINPE\\.hidden", true},
      {u"D:\\WINPE\\WINPE.WIM", false},  // another drive than the one asked for
      {u"C:\\WINPE\\", false},
      {u"C:\\WINPE", false},
      {u"C:\\WINPEX\\a", false},
      {u"C:\\Windows\\System32\\config\\SYSTEM", false},
      {u"C:\\WINPE\\..\\Windows\\win.ini", false},
      {u"C:\\WINPE\\sub\\a.wim", false},
      {u"C:\\WINPE\\a/b", false},
      {u"C:\\WINPE\\..", false},
      {u"C:\\WINPE\\.", false},
      {u"C:\\WINPE\\WINPE.WIM:stream", false},
      {u"C:\\WINPE\\WINPE.WIM.", false},
      {u"C:\\WINPE\\WINPE.WIM ", false},
      {u"C:\\WINPE\\a*b", false},
      {u"C:\\WINPE\\a?b", false},
      {u"C:\\WINPE\\a\tb", false},
      {u"C:\\WINPE\\CON", false},
      {u"C:\\WINPE\\nul.txt", false},
      {u"C:\\WINPE\\Com1", false},
      {u"C:\\WINPE\\LPT9.log", false},
      {u"C:\\WINPE\\conin$", false},
      {u"C:\\WINPE\\COM10", true},
      {u"C:\\WINPE\\CONSOLE", true},
      {u"\\\\?\\C:\\WINPE\\a", false},
      {u"C:WINPE\\a", false},
      {u"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsPackageFilePath(c.path, u'C'), c.accepted) << ToUtf8(c.path);
  }
  EXPECT_TRUE(IsPackageFilePath(u"d:\\WINPE\\a", u'd'));
  EXPECT_FALSE(IsPackageFilePath(u"d:\\WINPE\\a", u'D'));  // letters compare exactly
  // The length 10 is given because the text starts with a zero unit, which would otherwise end it
  // at once. That unit equals the drive asked for, yet the path is refused: equality is not
  // enough, the drive must be a letter.
  EXPECT_FALSE(IsPackageFilePath(std::u16string(u"\0:\\WINPE\\a", 10), 0));
}

// A machine whose Windows lives on `drive`, with texts in code page 936.
class EntryReading : public ::testing::Test {
 protected:
  EntryReading() : scoped_(machine_) {}
  // Sends the children through the same scrambling and parsing as a stored manifest. The element
  // returned belongs to document_, which the next call clears, so a pointer from an earlier call
  // must not be used again.
  const TiXmlElement* Image(const std::string& children) {
    std::string stored = ScrambleManifest("<R><IMAGE INDEX=\"1\">" + children + "</IMAGE></R>");
    document_.Clear();
    // EXPECT and not ASSERT, because ASSERT returns without a value and so does not compile in a
    // function that returns one.
    EXPECT_TRUE(ParseScrambledBuffer(document_, reinterpret_cast<const uint8_t*>(stored.data()),
                                     stored.size()));
    return document_.FirstChildElement()->FirstChildElement("IMAGE");
  }
  // Keep machine_ before scoped_: members are built in this order and destroyed in reverse, so the
  // machine outlives the object that was given it.
  SimMachine machine_;
  ScopedPlatform scoped_;
  TiXmlDocument document_;
};

// The text is not escaped, so callers write an ampersand in its XML form and may pass raw code
// page bytes.
std::string Child(const char* name, const std::string& text) {
  return std::string("<") + name + ">" + text + "</" + name + ">";
}

TEST_F(EntryReading, ReadsAllFourChildrenInAnyOrder) {
  // The title goes in as code page 936 bytes and has to come out of the entry as UTF-16.
  std::string title = *ToCodePage("映像文件", 936);
  const TiXmlElement* image =
      Image(Child("PATH", "D:\\WINPE\\WINPE.WIM") + Child("CRC", "0x1a2b3c4d") +
            Child("DOWNLOAD", "https://h/p/WINPE.WIM?x=1&amp;y=2") + Child("TITLE", title));
  std::optional<PackageEntry> entry = ReadPackageEntry(image);
  ASSERT_TRUE(entry);
  // The manifest's drive letter never matters: Windows lives on C: here.
  EXPECT_EQ(std::u16string(entry->path), u"C:\\WINPE\\WINPE.WIM");
  EXPECT_EQ(std::u16string(entry->title), u"映像文件");
  // The XML parser has already turned the escaped ampersand into a plain one.
  EXPECT_STREQ(entry->url, "https://h/p/WINPE.WIM?x=1&y=2");
  EXPECT_EQ(entry->crc, 0x1A2B3C4Du);
}

TEST_F(EntryReading, FollowsTheWindowsDrive) {
  // With Windows on E:, the C: written in the manifest below gives way to E:, and the rest of the
  // path is kept.
  machine_.SetSystemRoot(u"E:\\Windows");
  const TiXmlElement* image =
      Image(Child("TITLE", "t") + Child("CRC", "1") + Child("DOWNLOAD", "https://h/a") +
            Child("PATH", "C:\\WINPE\\BOOT.SDI"));
  std::optional<PackageEntry> entry = ReadPackageEntry(image);
  ASSERT_TRUE(entry);
  EXPECT_EQ(std::u16string(entry->path), u"E:\\WINPE\\BOOT.SDI");
}

TEST_F(EntryReading, IncompleteOrUnsafeEntriesYieldNothing) {
  // The four parts are shared by the cases below. Together they must first be accepted, otherwise
  // a refusal further down would prove nothing about the one part that was changed.
  const std::string title = Child("TITLE", "t"), crc = Child("CRC", "1"),
                    url = Child("DOWNLOAD", "https://h/a"), path = Child("PATH", "C:\\WINPE\\a");
  ASSERT_TRUE(ReadPackageEntry(Image(title + crc + url + path)));

  // Just short of the 260-unit fields fits; one more would have to be cut, so the entry is
  // refused instead of naming another file or URL.
  const std::string longUrl = "https://h/" + std::string(249, 'u');
  const std::string longName = std::string(250, 'n');
  ASSERT_EQ(longUrl.size(), 259u);
  ASSERT_TRUE(ReadPackageEntry(Image(title + crc + Child("DOWNLOAD", longUrl) + path)));
  ASSERT_TRUE(ReadPackageEntry(Image(title + crc + url + Child("PATH", "C:\\WINPE\\" + longName))));
  ASSERT_TRUE(ReadPackageEntry(Image(Child("TITLE", std::string(259, 't')) + crc + url + path)));

  struct Case {
    const char* what;
    std::string children;
  } cases[] = {
      {"no TITLE", crc + url + path},
      {"no CRC", title + url + path},
      {"empty CRC", title + "<CRC></CRC>" + url + path},
      {"CRC without a hexadecimal digit", title + Child("CRC", " none") + url + path},
      {"CRC of a sign only", title + Child("CRC", "-") + url + path},
      {"no DOWNLOAD", title + crc + path},
      {"no PATH", title + crc + url},
      {"URL of 260 bytes", title + crc + Child("DOWNLOAD", longUrl + "u") + path},
      {"path of 260 units", title + crc + url + Child("PATH", "C:\\WINPE\\" + longName + "n")},
      {"title of 260 units", Child("TITLE", std::string(260, 't')) + crc + url + path},
      {"path outside the package folder", title + crc + url + Child("PATH", "C:\\Windows\\a.dll")},
      {"path climbing out", title + crc + url + Child("PATH", "C:\\WINPE\\..\\boot.ini")},
      {"stream", title + crc + url + Child("PATH", "C:\\WINPE\\a:zone")},
      {"device", title + crc + url + Child("PATH", "C:\\WINPE\\AUX")},
      {"no drive", title + crc + url + Child("PATH", "\\WINPE\\a")},
  };
  for (const Case& c : cases) EXPECT_FALSE(ReadPackageEntry(Image(c.children))) << c.what;
}

// A manifest may not name the files the program keeps for itself in the package folder: the
// download would write over them or delete them. Such an entry is refused as a bad path is, and
// the log says which and why; names that only look alike are package files as any other.
TEST_F(EntryReading, TheProgramsOwnFileNamesAreRefused) {
  // True for a name the program reserves, which must then be refused.
  struct Case {
    const char* name;
    bool own;
  } cases[] = {
      {"BCD.before", true},
      {"bcd.BEFORE", true},
      {"original-Bootmgfw.efi", true},
      {"ORIGINAL-BOOTX64.EFI", true},
      {"original-Bootmgr.efi.lwpnew", true},
      {"WINPE.WIM.part", true},
      {"WINPE.WIM.PART", true},
      {"WINPE.WIM.part.resume", true},
      {"x.Resume", true},
      {"localwinpe.log", true},
      {"LocalWinPE.LOG.old", true},
      {"BCDBEF~1", true},  // a short name may be a reserved file's second name
      {"LOCALW~1.LOG", true},
      {"BCD", false},
      {"BCD.before.wim", false},
      {"original-notes.txt", false},
      {"bootmgfw.efi", false},
      {"WINPE.WIM.partial", false},
      {"localwinpe.log.1", false},
      {"~backup.wim", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The log outlives a single reading, so without this the count below would include lines of
    // earlier cases.
    ResetRunLog();
    const std::optional<PackageEntry> entry = ReadPackageEntry(
        Image(Child("TITLE", "t") + Child("CRC", "1") + Child("DOWNLOAD", "https://h/a") +
              Child("PATH", std::string("C:\\WINPE\\") + c.name)));
    EXPECT_EQ(!entry, c.own);
    const std::vector<std::u16string> log = PendingRunLogLines();
    if (c.own) {
      // ASSERT, because log[0] is read next and does not exist when nothing was logged.
      ASSERT_EQ(log.size(), 1u);
      EXPECT_NE(ToUtf8(log[0]).find(std::string("manifest entry refused: C:\\WINPE\\") + c.name +
                                    " is a name the program keeps for its own files"),
                std::string::npos)
          << ToUtf8(log[0]);
    } else {
      // An accepted entry leaves no line at all, so a refusal is not buried among ordinary
      // messages.
      EXPECT_TRUE(log.empty());
    }
  }
  // A path outside the folder has its own reason.
  ResetRunLog();
  // BCD.before is also a reserved name, but the path leaves the folder, and the single line logged
  // must give that reason.
  EXPECT_FALSE(ReadPackagePath("C:\\WINPE\\..\\BCD.before"));
  const std::vector<std::u16string> log = PendingRunLogLines();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(ToUtf8(log[0]).find("is not a plain file directly inside \\WINPE\\"),
            std::string::npos);
  // Leaves no pending lines behind for tests that run later in the same process.
  ResetRunLog();
}

}  // namespace
}  // namespace lwp
