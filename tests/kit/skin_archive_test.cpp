// The skin archive read from memory: the real archive the build packs, and damaged copies of it.
#include <gtest/gtest.h>

#include <cstring>

#include "kit/skin_archive.h"
#include "skin/embedded_skin.h"
#include "text/wide.h"

namespace lwp::kit {
namespace {

std::vector<uint8_t> RealSkin() {
  return {EmbeddedSkinData(), EmbeddedSkinData() + EmbeddedSkinSize()};
}

// Offset of the stored data of the member `name`, from its local header.
size_t MemberDataOffset(const std::vector<uint8_t>& zip, const std::string& name) {
  for (size_t i = 0; i + 30 + name.size() <= zip.size(); ++i) {
    if (std::memcmp(&zip[i], "PK\3\4", 4) != 0)
      continue;
    size_t nameLength = zip[i + 26] | (zip[i + 27] << 8);
    size_t extraLength = zip[i + 28] | (zip[i + 29] << 8);
    if (nameLength == name.size() && std::memcmp(&zip[i + 30], name.data(), nameLength) == 0)
      return i + 30 + nameLength + extraLength;
  }
  return 0;
}

TEST(SkinArchiveTest, ReadsEveryLayoutAndImageOfTheRealArchive) {
  auto archive = SkinArchive::Open(RealSkin());
  ASSERT_TRUE(archive);
  for (const char* name :
       {"main.xml",   "tip.xml",   "tipYes.xml", "tipDown.xml", "dialog.xml",   "item.xml",
        "bg.png",     "bk.png",    "cancel.png", "close.png",   "close1.png",   "confirm.png",
        "labBk.png",  "logo.png",  "min.png",    "progBk.png",  "progFore.png", "query.png",
        "scroll.png", "tipBk.png", "xl.png"}) {
    auto bytes = archive->Read(WidenAscii(name));
    ASSERT_TRUE(bytes) << name;
    if (std::string(name).ends_with(".png")) {
      ASSERT_GE(bytes->size(), 8u);
      EXPECT_EQ(std::memcmp(bytes->data(), "\x89PNG\r\n\x1a\n", 8), 0) << name;
    } else {
      std::string text(bytes->begin(), bytes->end());
      EXPECT_NE(text.find("<Window"), std::string::npos) << name;
    }
  }
  EXPECT_EQ(archive->Names().size(), 21u);
  // Names match without regard to ASCII case, as file names do on Windows.
  EXPECT_EQ(archive->Read(u"MAIN.XML"), archive->Read(u"main.xml"));
  EXPECT_FALSE(archive->Read(u"missing.xml"));
  EXPECT_FALSE(archive->Read(u""));
}

TEST(SkinArchiveTest, DamagedMemberFailsAloneAndDamagedDirectoryFailsTheArchive) {
  std::vector<uint8_t> zip = RealSkin();
  size_t data = MemberDataOffset(zip, "main.xml");
  ASSERT_GT(data, 0u);
  zip[data + 40] ^= 0x5A;
  auto archive = SkinArchive::Open(zip);
  ASSERT_TRUE(archive);                      // the directory is intact
  EXPECT_FALSE(archive->Read(u"main.xml"));  // inflate error or CRC-32 mismatch
  EXPECT_TRUE(archive->Read(u"tip.xml"));

  std::vector<uint8_t> truncated = RealSkin();
  truncated.resize(truncated.size() - 30);  // into the end of the central directory
  EXPECT_FALSE(SkinArchive::Open(truncated));
  EXPECT_FALSE(SkinArchive::Open({}));
  EXPECT_FALSE(SkinArchive::Open(std::vector<uint8_t>(4096, 0x41)));
}

}  // namespace
}  // namespace lwp::kit
