// The skin archive read from memory: the real archive the build packs, and damaged copies of it.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <string>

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

void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// A zip archive of one member stored without compression.
std::vector<uint8_t> StoredZip(const std::string& name, const std::string& data) {
  const uint32_t crc =
      uint32_t(crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));
  auto common = [&](std::vector<uint8_t>& out) {
    Put16(out, 20);  // version needed
    Put16(out, 0);   // flags
    Put16(out, 0);   // stored
    Put32(out, 0);   // time and date
    Put32(out, crc);
    Put32(out, uint32_t(data.size()));
    Put32(out, uint32_t(data.size()));
    Put16(out, uint32_t(name.size()));
    Put16(out, 0);  // extra field
  };
  std::vector<uint8_t> zip;
  Put32(zip, 0x04034B50);
  common(zip);
  zip.insert(zip.end(), name.begin(), name.end());
  zip.insert(zip.end(), data.begin(), data.end());
  const uint32_t directory = uint32_t(zip.size());
  Put32(zip, 0x02014B50);
  Put16(zip, 20);  // made by
  common(zip);
  Put16(zip, 0);  // comment
  Put16(zip, 0);  // disk
  Put16(zip, 0);  // internal attributes
  Put32(zip, 0);  // external attributes
  Put32(zip, 0);  // local header at the start
  zip.insert(zip.end(), name.begin(), name.end());
  const uint32_t directoryBytes = uint32_t(zip.size()) - directory;
  Put32(zip, 0x06054B50);
  Put32(zip, 0);  // disks
  Put16(zip, 1);
  Put16(zip, 1);
  Put32(zip, directoryBytes);
  Put32(zip, directory);
  Put16(zip, 0);
  return zip;
}

// Member names of any stored length are read whole: none fills a fixed buffer without its end.
TEST(SkinArchiveTest, MemberNamesOfAnyLengthReadWhole) {
  for (size_t length : {size_t{1}, size_t{511}, size_t{512}, size_t{600}, size_t{4000}}) {
    const std::string name = std::string(length - 1, 'n') + "x";
    std::optional<SkinArchive> archive = SkinArchive::Open(StoredZip(name, "content"));
    ASSERT_TRUE(archive) << length;
    EXPECT_TRUE(archive->Contains(FromUtf8(name))) << length;
    EXPECT_FALSE(archive->Contains(FromUtf8(name.substr(0, length - 1)))) << length;
    std::optional<std::vector<uint8_t>> read = archive->Read(FromUtf8(name));
    ASSERT_TRUE(read) << length;
    EXPECT_EQ(std::string(read->begin(), read->end()), "content");
  }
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
