/*
 * Checks the way a package manifest travels from stored bytes to values. Plain XML goes through
 * the publishing tool's scrambler and then to the reader, so the two must agree on the table.
 * Small readers then take element text, CRCs and image indexes from the parsed document. The last
 * tests load from a simulated machine, where folder rights and other open handles decide as well.
 */
#include "package/manifest.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <set>

#include "package/package_entry.h"
#include "package/scramble_table.h"
#include "platform/files.h"
#include "platform/sim/sim_machine.h"
#include "system/package_folder.h"
#include "tests/package/parse_plain.h"
#include "tools/publish/manifest_writer.h"

namespace lwp {
namespace {

TEST(ScrambleTable, IsAPermutationOtherThanTheIdentity) {
  // A set drops duplicates, so 256 distinct bytes mean that each value occurs once and the
  // scrambling can be undone.
  std::set<uint8_t> values(std::begin(ManifestScrambleTable), std::end(ManifestScrambleTable));
  EXPECT_EQ(values.size(), 256u);
  int moved = 0;
  for (int b = 0; b < 256; ++b) moved += ManifestScrambleTable[b] != b;
  EXPECT_GT(moved, 200);
}

TEST(ScrambledText, DescramblesEndsAtZeroAndNormalisesLineEnds) {
  // A CR LF pair or a lone CR becomes one LF, so CR, CR, LF in the third case gives two. The
  // explicit 9 keeps the zero byte inside the string: four characters, the zero, four more.
  struct Case {
    std::string plain, text;
  } cases[] = {
      {"<A>1</A>", "<A>1</A>"},
      {"<A>\r\n1\r\n</A>\r\n", "<A>\n1\n</A>\n"},
      {"<A>\r1\r\r\n</A>", "<A>\n1\n\n</A>"},
      {"\r", "\n"},
      {"<A/>\r", "<A/>\n"},
      {std::string("<A/>\0<B/>", 9), "<A/>"},
      {"", ""},
  };
  for (const Case& c : cases) {
    std::string stored = ScrambleManifest(c.plain);
    if (!c.plain.empty()) {
      EXPECT_NE(stored, c.plain) << c.plain;
    }
    EXPECT_EQ(DescrambleManifest(reinterpret_cast<const uint8_t*>(stored.data()), stored.size()),
              c.text);
  }
}

TEST(ScrambledText, ParsesOnlyAScrambledManifest) {
  TiXmlDocument document;
  const std::string plain = "<R>\r\n<MAIN><PATH>x</PATH></MAIN>\r\n</R>";
  ASSERT_TRUE(Parse(document, plain));
  EXPECT_STREQ(ElementText(document.FirstChildElement()->FirstChildElement("MAIN"), "PATH"), "x");

  // The same text unscrambled (an error page, say) is not a manifest.
  TiXmlDocument plainDocument;
  EXPECT_FALSE(ParseScrambledBuffer(plainDocument, reinterpret_cast<const uint8_t*>(plain.data()),
                                    plain.size()));
  TiXmlDocument broken;
  EXPECT_FALSE(Parse(broken, "<R><MAIN></R>"));
  TiXmlDocument empty;
  EXPECT_FALSE(Parse(empty, ""));
  // A byte that descrambles to 0 ends the text: what follows it never reaches the parser.
  TiXmlDocument cut;
  // The 26 bytes are 15 of XML, the zero, nine of broken markup and the literal's own closing
  // zero.
  ASSERT_TRUE(Parse(cut, std::string("<R><A>1</A></R>\0<<<broken", 26)));
  EXPECT_STREQ(ElementText(cut.FirstChildElement(), "A"), "1");
}

// The first child counts whatever its kind. An element that is absent or has no children gives
// null, so callers must check before using the text.
TEST(ManifestReading, ElementTextIsTheFirstChildNodeOfTheFirstElementOfThatName) {
  TiXmlDocument document;
  ASSERT_TRUE(Parse(document,
                    "<R><CRC>1</CRC><CRC>2</CRC><EMPTY></EMPTY><SELF/>"
                    "<NOTE><!-- a comment -->text</NOTE><crc>3</crc><AMP>a&amp;b</AMP></R>"));
  const TiXmlElement* root = document.FirstChildElement();
  EXPECT_STREQ(ElementText(root, "CRC"), "1");
  EXPECT_STREQ(ElementText(root, "crc"), "3");  // names match exactly
  EXPECT_EQ(ElementText(root, "EMPTY"), nullptr);
  EXPECT_EQ(ElementText(root, "SELF"), nullptr);
  EXPECT_EQ(ElementText(root, "ABSENT"), nullptr);
  EXPECT_STREQ(ElementText(root, "NOTE"), " a comment ");  // a comment before the text wins
  EXPECT_STREQ(ElementText(root, "AMP"), "a&b");
}

// Blanks and a 0x prefix are skipped, and reading stops at the first character that is no hex
// digit: 12g4 gives 0x12. Text without a digit gives 0, so the result alone cannot tell a bad CRC
// from a real zero.
TEST(ManifestReading, CrcIsReadAsHexadecimal) {
  struct Case {
    const char* text;
    uint32_t value;
  } cases[] = {
      {"1a2b3c4d", 0x1A2B3C4D},
      {"1A2B3C4D", 0x1A2B3C4D},
      {"0x1a2b3c4d", 0x1A2B3C4D},
      {"0X1A2B3C4D", 0x1A2B3C4D},
      {"  \t1A2B", 0x1A2B},
      {"CBF43926 trailing", 0xCBF43926},
      {"12g4", 0x12},
      {"xyz", 0},
      {"", 0},
      {"0x", 0},
      {"FFFFFFFF", 0xFFFFFFFF},
      {"0", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadHexCrc(c.text), c.value) << c.text;
}

// The index is read as a leading whole number: 2x counts as 2, abc as 0. A number too large to
// hold must still come out non-zero. Attribute names match by case, so index counts as absent.
TEST(ManifestReading, AnImageIsInUseWhenItsIndexReadsAsNonZero) {
  struct Case {
    const char* element;
    bool inUse;
  } cases[] = {
      {"<IMAGE INDEX=\"1\"/>", true},    {"<IMAGE INDEX=\" 7\"/>", true},
      {"<IMAGE INDEX=\"-1\"/>", true},   {"<IMAGE INDEX=\"2x\"/>", true},
      {"<IMAGE INDEX=\"+3\"/>", true},   {"<IMAGE INDEX=\"0\"/>", false},
      {"<IMAGE INDEX=\"000\"/>", false}, {"<IMAGE INDEX=\"abc\"/>", false},
      {"<IMAGE INDEX=\"\"/>", false},    {"<IMAGE/>", false},
      {"<IMAGE index=\"1\"/>", false},   {"<IMAGE INDEX=\"99999999999999999999\"/>", true},
  };
  for (const Case& c : cases) {
    TiXmlDocument document;
    ASSERT_TRUE(Parse(document, c.element)) << c.element;
    EXPECT_EQ(IndexInUse(document.FirstChildElement()), c.inUse) << c.element;
  }
}

// --- reading from the machine ------------------------------------------------------------------

class ManifestOnMachine : public ::testing::Test {
 protected:
  ManifestOnMachine() : scoped_(machine_) {
    SimVolume c;
    c.letter = u'C';
    machine_.AddVolume(c);
    SecurePackageFolder(u"C:\\WINPE");
    machine_.MakeFolders(u"C:\\Users\\Public");  // every user may write there
  }
  SimMachine machine_;
  ScopedPlatform scoped_;
};

TEST_F(ManifestOnMachine, LoadScrambledFileReadsTheFileWhole) {
  machine_.PutFile(u"C:\\WINPE\\localwinpe.xml", ScrambleManifest("<R><IMAGE INDEX=\"1\"/></R>"));
  machine_.PutFile(u"C:\\WINPE\\empty.xml", "");
  machine_.PutFile(u"C:\\WINPE\\plain.xml", "<R/>");
  // The same bytes as the manifest that loads, so only the folder can be the reason for the
  // refusal.
  machine_.PutFile(u"C:\\Users\\Public\\localwinpe.xml",
                   ScrambleManifest("<R><IMAGE INDEX=\"1\"/></R>"));

  TiXmlDocument document;
  ASSERT_TRUE(LoadScrambledFile(document, "C:\\WINPE\\localwinpe.xml"));
  EXPECT_TRUE(IndexInUse(document.FirstChildElement()->FirstChildElement("IMAGE")));

  for (const char* path : {"C:\\WINPE\\missing.xml", "C:\\WINPE\\empty.xml", "C:\\WINPE\\plain.xml",
                           "C:\\NOFOLDER\\localwinpe.xml", "C:\\Users\\Public\\localwinpe.xml"}) {
    TiXmlDocument failed;
    EXPECT_FALSE(LoadScrambledFile(failed, path)) << path;
  }
}

TEST_F(ManifestOnMachine, AFileHeldWithoutSharingCannotBeLoaded) {
  machine_.PutFile(u"C:\\WINPE\\localwinpe.xml", ScrambleManifest("<R/>"));
  // Share mode 0 shuts out other opens for as long as writer lives, here to the end of the test.
  // OPEN_ALWAYS opens the existing file and keeps its contents.
  Result<std::unique_ptr<Handle>> writer = machine_.files().CreateFile(
      u"C:\\WINPE\\localwinpe.xml", win::GENERIC_READ_ | win::GENERIC_WRITE_, 0, win::OPEN_ALWAYS_,
      win::FILE_ATTRIBUTE_NORMAL_);
  ASSERT_TRUE(writer);
  TiXmlDocument document;
  EXPECT_FALSE(LoadScrambledFile(document, "C:\\WINPE\\localwinpe.xml"));
}

}  // namespace
}  // namespace lwp
