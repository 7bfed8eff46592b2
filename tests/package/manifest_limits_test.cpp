// Manifests a bad server could send: too deep, too large, with a CRC that names no value. Each
// is refused without a crash and without reading more than a real manifest takes.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include "package/manifest.h"
#include "package/package_entry.h"
#include "tests/package/parse_plain.h"
#include "text/xml_depth.h"
#include "tools/publish/manifest_writer.h"

namespace lwp {
namespace {

TEST(XmlNesting, CountsElementsOnlyAndStopsPastTheLimit) {
  struct Case {
    const char* xml;
    size_t depth;
  };
  for (const Case& c : {
           Case{"<a><b><c/></b></a>", 2},
           Case{"<?xml version=\"1.0\"?><!-- <x><y><z> --><a><![CDATA[<b><c>]]></a>", 1},
           Case{"<a x='>' y=\"<b>\"><b></b><b></b></a>", 2},
           Case{"<a><b><c>", 3},  // unclosed still counts
           Case{"<a><!-- never ends", 1},
       }) {
    EXPECT_EQ(XmlNestingDepth(c.xml, 100), c.depth) << c.xml;
  }
  std::string deep;
  for (int i = 0; i < 300000; ++i) deep += "<a>";
  EXPECT_EQ(XmlNestingDepth(deep, 16), 17u);
}

TEST(ManifestLimits, DeepOrHugeManifestsAreRefusedBeforeParsing) {
  TiXmlDocument document;
  std::string deep = "<?xml version=\"1.0\"?>";
  for (int i = 0; i < 300000; ++i) deep += "<IMAGE>";
  EXPECT_FALSE(Parse(document, deep));  // would take the parser's whole stack

  std::string nested = "<R>";
  for (size_t i = 0; i < kMaxManifestDepth; ++i) nested += "<x>";
  EXPECT_FALSE(Parse(document, nested + "</R>"));
  EXPECT_TRUE(Parse(document, "<R><IMAGE INDEX=\"1\"><TITLE>t</TITLE></IMAGE></R>"));

  std::string huge = "<R>" + std::string(kMaxManifestBytes, ' ') + "</R>";
  EXPECT_FALSE(Parse(document, huge));
}

TEST(ManifestLimits, ACrcTextWithoutAHexDigitMakesTheEntryIncomplete) {
  struct Case {
    const char* text;
    std::optional<uint32_t> value;
  };
  for (const Case& c : {Case{"1a2b3c4d", 0x1a2b3c4du}, Case{" 0X00ff", 0xffu}, Case{"0", 0u},
                        Case{"xyz", std::nullopt}, Case{"0x", 0u} /* the 0 is a digit */,
                        Case{"  ", std::nullopt}}) {
    EXPECT_EQ(ParseHexCrc(c.text), c.value) << c.text;
  }
  TiXmlDocument document;
  ASSERT_TRUE(
      Parse(document,
            "<R><IMAGE INDEX=\"1\"><TITLE>t</TITLE><CRC>xyz</CRC>"
            "<DOWNLOAD>https://h/x</DOWNLOAD><PATH>C:\\WINPE\\BOOT.SDI</PATH></IMAGE></R>"));
  EXPECT_FALSE(ReadPackageEntry(document.FirstChildElement()->FirstChildElement("IMAGE")));
}

}  // namespace
}  // namespace lwp
