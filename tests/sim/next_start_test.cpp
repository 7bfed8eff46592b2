// The model of the next start on the common machine shapes, and on RAM disk entries built here
// byte by byte as Windows lays them out, each missing one thing the boot manager needs.
#include "platform/sim/next_start/next_start.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/sim/sim_description.h"
#include "platform/sim/sim_machine.h"
#include "tests/support/machine.h"
#include "text/guid_text.h"
#include "text/wide.h"

namespace lwp {
namespace {

using nextstart::KnownPackage;
using nextstart::PredictStarts;
using nextstart::Start;

// Already a full key path, so it goes to Element() as it stands; the two ids below are bare and
// need Object() first.
constexpr char16_t kManager[] = u"BCD00000000\\Objects\\{9dea862c-5cdd-4e70-acc1-f32b344d4795}";
constexpr char16_t kLoaderId[] = u"{11111111-2222-3333-4444-555555555555}";
constexpr char16_t kOptionsId[] = u"{66666666-7777-8888-9999-aaaaaaaaaaaa}";
// What Text() must give for the Windows entry of the uefi-win10 shape; the id and path come from
// that shape's store, so a change there must be made here too.
constexpr char kWindows10[] =
    "Windows {d65367c7-3fb7-11ec-8288-eab76d76405a} from C:\\Windows\\system32\\winload.efi";
constexpr char kImage[] = "the image";
constexpr char kSdi[] = "the sdi";

// EXPECT rather than ASSERT, because ASSERT can only return from a void function: a failed load
// records its error and hands back a null pointer.
std::unique_ptr<SimMachine> Load(const std::string& shape) {
  SimDescriptionResult loaded =
      LoadSimMachineFile(SourceDir() + "/tests/machines/" + shape + ".json");
  EXPECT_TRUE(loaded.machine) << loaded.error;
  return std::move(loaded.machine);
}

// Registry strings are little-endian with their NULs counted in the data: u"A" gives 41 00 00 00.
// One NUL ends a REG_SZ; a REG_MULTI_SZ of one string needs two, the string's own and the list's.
std::vector<uint8_t> Utf16(const std::u16string& text, int nuls = 1) {
  std::vector<uint8_t> out;
  for (char16_t c : text) out.insert(out.end(), {uint8_t(c), uint8_t(c >> 8)});
  for (int i = 0; i < nuls; ++i) out.insert(out.end(), {0, 0});
  return out;
}

// Writes little-endian in place and never grows the buffer, so b must already hold at + 4 bytes.
// 0x10200003 becomes 03 00 20 10.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// Fills 16 bytes from at. The parse result is dereferenced untested, so text must be a well-formed
// GUID.
void PutGuid(std::vector<uint8_t>& b, size_t at, const char16_t* text) {
  ParseGuidText(text)->ToBytes(b.data() + at);
}

// The 72-byte locator of C: on the UEFI Windows 10 shape (GPT disk and partition identifiers).
void PutLocator(std::vector<uint8_t>& b, size_t at) {
  Put32(b, at, 6);
  // The locator's own length. The caller supplies 72 zeroed bytes from at; whatever is not set
  // here stays zero.
  Put32(b, at + 8, 72);
  PutGuid(b, at + 16, u"{5e6a0a2e-dd70-434d-81d7-7cffb7decc0c}");
  PutGuid(b, at + 40, u"{9823beb1-e6ba-4ad7-8de4-5321ad915a36}");
}

std::vector<uint8_t> RamdiskDevice(const std::u16string& image = u"\\WINPE\\WINPE.WIM") {
  // 0x8C is 0x44 + 72, so the locator ends the fixed part exactly and the image path, appended
  // below with its NUL, starts right behind it.
  std::vector<uint8_t> b(0x8C);
  PutGuid(b, 0, kOptionsId);
  Put32(b, 0x14, 1);
  Put32(b, 0x20, 3);
  PutLocator(b, 0x44);
  std::vector<uint8_t> path = Utf16(image);
  b.insert(b.end(), path.begin(), path.end());
  return b;
}

class NextStart : public ::testing::Test {
 protected:
  // Also called by hand in the table test, where it swaps in a freshly loaded machine.
  void SetUp() override { m_ = Load("uefi-win10"); }

  // Each element is a key of its own, with its data in a value named "Element". A failed ASSERT
  // here leaves only this helper; the calling test runs on.
  void Element(const std::u16string& object, const char16_t* element, uint32_t type,
               const std::vector<uint8_t>& data) {
    ASSERT_TRUE(m_->PutRegValue(object + u"\\Elements\\" + element, u"Element", type, data));
  }
  void Type(const std::u16string& object, uint32_t type) {
    ASSERT_TRUE(m_->PutRegDword(object + u"\\Description", u"Type", type));
  }
  static std::u16string Object(const std::u16string& id) {
    return std::u16string(u"BCD00000000\\Objects\\") + id;
  }

  // A whole RAM disk WinPE entry, its files, and the one-time sequence naming it.
  void WriteWinPeEntry() {
    const std::u16string loader = Object(kLoaderId), options = Object(kOptionsId);
    Type(options, 0x30000000);
    // Sixteen zero bytes, then the locator. The SDI file's path is not part of this device; it
    // goes in the string element written next.
    std::vector<uint8_t> sdiDevice(0x10 + 72);
    PutLocator(sdiDevice, 0x10);
    Element(options, u"31000003", win::REG_BINARY_, sdiDevice);
    Element(options, u"32000004", win::REG_SZ_, Utf16(u"\\WINPE\\BOOT.SDI"));
    Type(loader, 0x10200003);
    // This and the next element must name the same RAM disk: the entry is refused when the system
    // device differs.
    Element(loader, u"11000001", win::REG_BINARY_, RamdiskDevice());
    Element(loader, u"21000001", win::REG_BINARY_, RamdiskDevice());
    Element(loader, u"22000002", win::REG_SZ_, Utf16(u"\\Windows"));
    Element(loader, u"26000022", win::REG_BINARY_, {1});
    Element(kManager, u"24000002", win::REG_MULTI_SZ_, Utf16(kLoaderId, 2));
    // The contents must equal what the tests pass as KnownPackage, or the image is reported as not
    // the package's.
    ASSERT_TRUE(m_->PutFile(u"C:\\WINPE\\WINPE.WIM", kImage));
    ASSERT_TRUE(m_->PutFile(u"C:\\WINPE\\BOOT.SDI", kSdi));
  }

  // Flushes the store's hive first, so that the elements a test has just written are in its file
  // when the prediction is made. Call it after the last change.
  nextstart::Starts Predict(const KnownPackage* package = nullptr) {
    EXPECT_EQ(0u, m_->FlushHive(u"BCD00000000"));
    return PredictStarts(*m_, package);
  }

  std::unique_ptr<SimMachine> m_;
};

TEST(NextStartShapes, EachShapeStartsItsWindows) {
  const struct {
    const char* shape;
    const char* loader;
  } cases[] = {{"uefi-win10", "C:\\Windows\\system32\\winload.efi"},
               {"uefi-win7", "C:\\Windows\\system32\\winload.efi"},
               {"bios-win7", "C:\\windows\\system32\\winload.exe"}};
  for (const auto& c : cases) {
    std::unique_ptr<SimMachine> m = Load(c.shape);
    ASSERT_TRUE(m);
    const nextstart::Starts starts = PredictStarts(*m, nullptr);
    EXPECT_EQ(Start::Kind::Windows, starts.next.kind) << c.shape << ": " << starts.next.Text();
    // An exact comparison, which is why the BIOS row spells "windows" in lower case.
    EXPECT_EQ(c.loader, starts.next.where) << c.shape;
    // With no one-time sequence pending, the start after the next is the same as the next.
    EXPECT_EQ(starts.next, starts.after) << c.shape;
  }
}

TEST_F(NextStart, AWholeRamDiskEntryStartsOnceThenWindows) {
  WriteWinPeEntry();
  const KnownPackage package{kImage, kSdi};
  const nextstart::Starts starts = Predict(&package);
  EXPECT_EQ(
      "WinPE {11111111-2222-3333-4444-555555555555} from C:\\WINPE\\WINPE.WIM (the "
      "package's image)",
      starts.next.Text());
  // The sequence is used up by the next start, so the one after it is back to the default Windows
  // entry.
  EXPECT_EQ(kWindows10, starts.after.Text());
}

TEST_F(NextStart, AnEntryMissingWhatTheBootManagerNeedsFails) {
  const std::u16string loader = Object(kLoaderId), options = Object(kOptionsId);
  const struct {
    const char* what;
    // Runs inside the loop, not when the table is built. The lambdas reach the machine through the
    // fixture, so they spoil the one SetUp() has just loaded.
    std::function<void()> spoil;
    const char* reason;
  } cases[] = {
      {"options of another type",
       [&] { m_->PutRegDword(options + u"\\Description", u"Type", 0x10200003); },
       "are not device options"},
      {"WinPE mode off", [&] { Element(loader, u"26000022", win::REG_BINARY_, {0}); },
       "not in WinPE mode"},
      {"system device another image",
       [&] {
         // Only the system device changes; the entry's own device still names WINPE.WIM, so the
         // two disagree.
         Element(loader, u"21000001", win::REG_BINARY_, RamdiskDevice(u"\\WINPE\\OTHER.WIM"));
       },
       "its system device is not its RAM disk"},
      {"image replaced", [&] { m_->PutFile(u"C:\\WINPE\\WINPE.WIM", "x"); },
       "is not the package's"},
      {"SDI path other",
       [&] { Element(options, u"32000004", win::REG_SZ_, Utf16(u"\\WINPE\\NONE.SDI")); },
       "the SDI file C:\\WINPE\\NONE.SDI is missing"},
      {"sequence names nothing",
       [&] {
         // A well-formed id, but of no object in the store.
         Element(kManager, u"24000002", win::REG_MULTI_SZ_,
                 Utf16(u"{00000000-0000-0000-0000-000000000001}", 2));
       },
       "named, but not in the store"},
  };
  const KnownPackage package{kImage, kSdi};
  for (const auto& c : cases) {
    // Starts from a new machine, or the damage of earlier cases would add up and a later case
    // could fail for the wrong reason.
    SetUp();
    WriteWinPeEntry();
    c.spoil();
    const nextstart::Starts starts = Predict(&package);
    EXPECT_EQ(Start::Kind::Fails, starts.next.kind) << c.what << ": " << starts.next.Text();
    EXPECT_NE(std::string::npos, starts.next.detail.find(c.reason))
        << c.what << ": " << starts.next.Text();
    // Even a failing entry is tried once only: the sequence is spent and Windows starts next time.
    EXPECT_EQ(kWindows10, starts.after.Text()) << c.what;
  }
}

TEST_F(NextStart, TheFirmwareFallsBackToTheRemovableMediaPathAndFailsWithNeither) {
  // The boot partition has no drive letter, so its files are reached by volume name.
  const std::u16string esp = u"\\\\?\\Volume{683447c1-0cc8-4f11-9d4e-abbd1fcfb980}";
  ASSERT_TRUE(m_->PutFile(esp + u"\\EFI\\Microsoft\\Boot\\bootmgfw.efi", "not an image"));
  // The first path holds a file that is no image, so the firmware passes it over and starts
  // \EFI\Boot\bootx64.efi, which leads to the same Windows.
  EXPECT_EQ(kWindows10, Predict().next.Text());
  // Builds on the state above: with the fallback emptied as well, neither path holds a boot
  // manager.
  ASSERT_TRUE(m_->PutFile(esp + u"\\EFI\\Boot\\bootx64.efi", ""));
  EXPECT_EQ("fails: no boot manager on the boot partition", Predict().next.Text());
}

TEST(NextStartShapes, WindowsSevensUefiBootManagerStartsNoRamDisk) {
  std::unique_ptr<SimMachine> m = Load("uefi-win7");
  ASSERT_TRUE(m);
  // The Windows 7 store's own loader, given a RAM disk device, is refused by the 6.1 manager
  // before anything of the entry is read.
  const nextstart::Starts before = PredictStarts(*m, nullptr);
  ASSERT_EQ(Start::Kind::Windows, before.next.kind);
  const std::u16string loader = u"BCD00000000\\Objects\\" + FromUtf8(before.next.entry);
  // The device names an options object this test never writes. That does not matter, since the
  // refusal comes before the entry is read.
  ASSERT_TRUE(m->PutRegValue(loader + u"\\Elements\\11000001", u"Element", win::REG_BINARY_,
                             RamdiskDevice()));
  // No fixture here, so the flush that Predict() does elsewhere is done by hand.
  ASSERT_EQ(0u, m->FlushHive(u"BCD00000000"));
  const Start next = PredictStarts(*m, nullptr).next;
  EXPECT_EQ(Start::Kind::Fails, next.kind);
  EXPECT_NE(std::string::npos, next.detail.find("the boot manager 6.1.7601.24545")) << next.Text();
}

}  // namespace
}  // namespace lwp
