/*
 * Checks the parser of UEFI load options against options assembled byte by byte. Node puts a
 * device path header before a body, HardDrive, FilePath and End build the nodes from it, and
 * Option sets attributes, list length and description before the joined nodes. The table runs each
 * result through ParseLoadOption and, where it parses, IsWindowsBootManagerOption with kEsp.
 * Malformed bytes must give no option at all, while a well-formed option for something else parses
 * but is not recognised.
 */
#include "boot/load_option.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lwp {
namespace {

using Bytes = std::vector<uint8_t>;

// Low byte first, as load options store their numbers: 0x1234 becomes 34 12.
void Put16(Bytes& b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}

Bytes Utf16z(const std::u16string& text) {
  Bytes b;
  for (char16_t c : text) Put16(b, c);
  Put16(b, 0);
  return b;
}

// The length at bytes 2 and 3 counts the four header bytes too, so a node with an empty body says
// 4.
Bytes Node(uint8_t type, uint8_t subtype, const Bytes& body) {
  Bytes b{type, subtype};
  Put16(b, uint16_t(4 + body.size()));
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

const Identifier16 kEsp = {0xd7, 0xf9, 0x6b, 0x56, 0x5a, 0xc5, 0xf8, 0x45,
                           0x91, 0xa6, 0xe5, 0x5e, 0x9b, 0x9b, 0x13, 0x25};
const Identifier16 kOther = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// A hard drive media node: partition 1 at sector 2048 of 204800 sectors, the GPT signature.
Bytes HardDrive(const Identifier16& id, uint8_t signatureType = 2) {
  Bytes body(4 + 8 + 8);
  body[0] = 1;
  // The start sector is little-endian from offset 4, so byte 5 counts in 256s: 8 * 256 = 2048.
  body[5] = 0x08;                    // start 2048
  body[14] = 0x20, body[15] = 0x03;  // 204800
  body.insert(body.end(), id.begin(), id.end());
  body.push_back(2);  // GPT partition format
  // 2 marks a GUID signature, 1 an MBR one; with 1 the same sixteen bytes must not match kEsp.
  body.push_back(signatureType);
  return Node(4, 1, body);
}
Bytes FilePath(const std::u16string& path) {
  return Node(4, 4, Utf16z(path));
}
Bytes End() {
  return Node(0x7F, 0xFF, {});
}

// listLengthDelta changes only the stated list length, not the bytes that follow, so a delta of 2
// claims two bytes that are not there.
Bytes Option(uint32_t attributes, const std::u16string& description,
             const std::vector<Bytes>& nodes, int listLengthDelta = 0) {
  Bytes list;
  for (const Bytes& n : nodes) list.insert(list.end(), n.begin(), n.end());
  Bytes b;
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(attributes >> (8 * i)));
  Put16(b, uint16_t(int(list.size()) + listLengthDelta));
  Bytes d = Utf16z(description);
  b.insert(b.end(), d.begin(), d.end());
  b.insert(b.end(), list.begin(), list.end());
  return b;
}

const std::u16string kWbm = u"Windows Boot Manager";
const std::u16string kBootmgfw = u"\\EFI\\Microsoft\\Boot\\bootmgfw.efi";

TEST(LoadOption, RecognisesOnlyTheWindowsBootManagerOfTheStoresPartition) {
  struct Case {
    const char* what;
    Bytes bytes;
    // Where this is false, the two flags below are not looked at.
    bool parses;
    bool windows;  // the Windows boot manager of kEsp
    bool active;
  };
  const Bytes fileNodeTooLong = [] {
    Bytes n = FilePath(kBootmgfw);
    // Low byte of the length: 70 (4 + 33 UTF-16 units) becomes 255, with only 74 bytes left in the
    // list.
    n[2] = 0xFF;  // the node claims more than the list holds
    return n;
  }();
  // A path split over two nodes has to be joined before it is compared, and nodes after an
  // end-of-instance node (0x7F, 0x01) must not count towards the first instance.
  const Case cases[] = {
      {"the option Windows setup writes",
       Option(1, kWbm, {HardDrive(kEsp), FilePath(kBootmgfw), End()}), true, true, true},
      {"the path in another case, inactive",
       Option(0, kWbm, {HardDrive(kEsp), FilePath(u"\\efi\\MICROSOFT\\boot\\BOOTMGFW.EFI"), End()}),
       true, true, false},
      {"the path in two nodes",
       Option(1, kWbm,
              {HardDrive(kEsp), FilePath(u"\\EFI\\Microsoft\\Boot"), FilePath(u"\\bootmgfw.efi"),
               End()}),
       true, true, true},
      {"a shim on the same partition",
       Option(1, u"ubuntu", {HardDrive(kEsp), FilePath(u"\\EFI\\ubuntu\\shimx64.efi"), End()}),
       true, false, true},
      {"the boot manager on another partition",
       Option(1, kWbm, {HardDrive(kOther), FilePath(kBootmgfw), End()}), true, false, true},
      {"an MBR signature", Option(1, kWbm, {HardDrive(kEsp, 1), FilePath(kBootmgfw), End()}), true,
       false, true},
      {"no partition node", Option(1, kWbm, {FilePath(kBootmgfw), End()}), true, false, true},
      {"the boot manager only in a second instance",
       Option(1, kWbm, {HardDrive(kEsp), Node(0x7F, 0x01, {}), FilePath(kBootmgfw), End()}), true,
       false, true},
      {"an empty list", Option(1, kWbm, {}), false, false, false},
      {"no end node", Option(1, kWbm, {HardDrive(kEsp), FilePath(kBootmgfw)}), false, false, false},
      {"a list length past the bytes",
       Option(1, kWbm, {HardDrive(kEsp), FilePath(kBootmgfw), End()}, 2), false, false, false},
      {"a node length past the list", Option(1, kWbm, {HardDrive(kEsp), fileNodeTooLong, End()}),
       false, false, false},
      {"a node shorter than its header",
       Option(1, kWbm, {HardDrive(kEsp), Bytes{4, 4, 2, 0}, End()}), false, false, false},
      {"a description without its end", Bytes{1, 0, 0, 0, 4, 0, 'W', 0, 'i'}, false, false, false},
      {"shorter than the header", Bytes{1, 0, 0, 0, 4}, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<LoadOption> option = ParseLoadOption(c.bytes);
    ASSERT_EQ(c.parses, option.has_value());
    if (!option)
      continue;
    EXPECT_EQ(c.windows, IsWindowsBootManagerOption(*option, kEsp));
    EXPECT_EQ(c.active, option->active());
  }
  // Every cut of a good option is refused, never read past its end.
  const Bytes good = Option(1, kWbm, {HardDrive(kEsp), FilePath(kBootmgfw), End()});
  EXPECT_EQ(kWbm, ParseLoadOption(good)->description);
  // Even the longest cut, one byte short, leaves the stated list length larger than what remains.
  for (size_t size = 0; size < good.size(); ++size)
    EXPECT_FALSE(ParseLoadOption(Bytes(good.begin(), good.begin() + std::ptrdiff_t(size)))) << size;
}

TEST(LoadOption, NamesTheVariableInUpperCaseHex) {
  EXPECT_EQ(u"Boot0000", BootOptionName(0));
  // 0xAF shows both the padding to four digits and the upper case.
  EXPECT_EQ(u"Boot00AF", BootOptionName(0xAF));
  EXPECT_EQ(u"BootFFFF", BootOptionName(0xFFFF));
}

}  // namespace
}  // namespace lwp
