/*
 * Judges whether a boot store, as an install left it, can still start the machine, and answers
 * with a list of problem texts that is empty when none was found. StartProblems compares the store
 * before and after: the boot manager may differ only in certain elements, and every entry its
 * lists name is then checked. An entry the earlier store held must be unchanged apart from one
 * element, while a new one goes through WinPeEntryProblems, which follows it to its RAM disk
 * options and compares the files on disk with the expected ones. Nothing here writes to a store.
 */
#include "tests/faults/boot_check.h"

#include <cstdio>
#include <set>

#include "tests/support/test_bytes.h"
#include "text/utf16_bytes.h"
#include "text/wide.h"

namespace lwp {

namespace {

constexpr uint32_t kLoaderType = 0x10200003;
constexpr uint32_t kDeviceOptionsType = 0x30000000;
constexpr size_t kRamdiskDeviceBytes = 174;
// The locator ends where the path begins: 0x44 + 72 = 140 = 0x8C. The path then fills the
// remaining 174 - 140 = 34 bytes.
constexpr size_t kImagePathAt = 0x8C;
constexpr size_t kLocatorAt = 0x44;
constexpr size_t kLocatorBytes = 72;

// Boot manager elements an install may change: display order, one-time sequence, default,
// timeout, and the menu the boot editor turns on.
const std::set<std::string> kManagerElementsChanged = {"24000001", "24000002", "23000003",
                                                       "25000004", "26000020"};
// On entries listed before the install: the legacy menu policy.
const std::set<std::string> kEntryElementsChanged = {"250000c2"};

// The first three fields are stored little-endian, so their bytes are printed in reverse, and the
// last eight in stored order. The text takes 38 characters and a terminator, which fits the 40
// bytes.
std::string GuidFromBytes(const uint8_t* b) {
  char text[40];
  std::snprintf(text, sizeof text,
                "{%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x}", b[3],
                b[2], b[1], b[0], b[5], b[4], b[7], b[6], b[8], b[9], b[10], b[11], b[12], b[13],
                b[14], b[15]);
  return text;
}

// Widens each character with a zero high byte, which is right for ASCII only. The terminator is
// included because the stored path is compared with it: 16 characters become 34 bytes.
std::vector<uint8_t> Utf16(const std::string& ascii) {
  std::vector<uint8_t> out;
  for (char c : ascii) {
    out.push_back(uint8_t(c));
    out.push_back(0);
  }
  out.push_back(0);
  out.push_back(0);
  return out;
}

// An element's data; none when the object has no such element.
const std::vector<uint8_t>* Data(const StoreValue* element) {
  return element ? &element->data : nullptr;
}

std::string Ascii(const std::u16string& text) {
  return ToUtf8(text);
}

// The elements of `before` that `after` no longer holds as they were, `allowed` aside.
std::vector<std::string> Changed(const StoreObject& before, const StoreObject& after,
                                 const std::set<std::string>& allowed) {
  // Walks only the earlier elements, so one that was added is not reported. An allowed element may
  // change or disappear.
  std::vector<std::string> out;
  if (before.type != after.type)
    out.push_back("its type changed");
  for (const auto& [number, element] : before.elements) {
    if (allowed.count(number))
      continue;
    const std::vector<uint8_t>* now = Data(after.Element(number));
    if (!now)
      out.push_back("element " + number + " is gone");
    else if (*now != element.data)
      out.push_back("element " + number + " changed");
  }
  return out;
}

}  // namespace

std::vector<std::string> ListOf(const StoreFile& store, const char* element) {
  const StoreObject* manager = store.Object(kBootManager);
  const std::vector<uint8_t>* data = manager ? Data(manager->Element(element)) : nullptr;
  if (!data)
    return {};
  // This element holds a single string, the others a list of them; both come back as a vector so
  // that callers can treat them alike.
  if (std::string(element) == "23000003")
    return {Ascii(TextOfBytes(*data))};
  std::vector<std::string> out;
  for (const std::u16string& listed : MultiStringsOfBytes(*data)) out.push_back(Ascii(listed));
  return out;
}

std::optional<std::vector<uint8_t>> LocatorOf(const StoreFile& store, const std::string& guid) {
  const StoreObject* loader = store.Object(guid);
  const std::vector<uint8_t>* device = loader ? Data(loader->Element("11000001")) : nullptr;
  // The size must reach at least 68 + 72 = 140 bytes before the locator is copied out.
  if (!device || device->size() < kLocatorAt + kLocatorBytes)
    return std::nullopt;
  return std::vector<uint8_t>(device->begin() + kLocatorAt,
                              device->begin() + kLocatorAt + kLocatorBytes);
}

std::vector<std::string> WinPeEntryProblems(const StoreFile& store, const std::string& guid,
                                            const WinPeExpectation& expected) {
  std::vector<std::string> problems;
  auto problem = [&](const std::string& text) { problems.push_back(guid + ": " + text); };
  const StoreObject* loader = store.Object(guid);
  // Problems are collected rather than stopping at the first; only a missing object or an unusable
  // device returns early, since the later checks read from them.
  if (!loader) {
    problem("no such object");
    return problems;
  }
  if (loader->type != kLoaderType)
    problem("not a boot loader");
  const std::vector<uint8_t>* device = Data(loader->Element("11000001"));
  const std::vector<uint8_t>* osDevice = Data(loader->Element("21000001"));
  if (!device || device->size() != kRamdiskDeviceBytes) {
    problem("no RAM disk device");
    return problems;
  }
  if (!osDevice || *osDevice != *device)
    problem("its system device differs from its device");
  // Compared byte for byte, terminator and letter case included, unlike the text elements below,
  // which ignore case.
  if (std::vector<uint8_t>(device->begin() + kImagePathAt, device->end()) !=
      Utf16("\\WINPE\\WINPE.WIM"))
    problem("the RAM disk is not \\WINPE\\WINPE.WIM");
  if (LocatorOf(store, guid) != expected.locator)
    problem("the RAM disk is on another partition");
  for (const auto& [number, value] :
       {std::pair{"22000002", std::string("\\Windows")}, {"12000004", "Brackwell-WinPE"}}) {
    const std::vector<uint8_t>* data = Data(loader->Element(number));
    if (!data || AsciiLower(Ascii(TextOfBytes(*data))) != AsciiLower(value))
      problem(std::string("element ") + number + " is not " + value);
  }
  const std::vector<uint8_t>* winpe = Data(loader->Element("26000022"));
  if (!winpe || *winpe != std::vector<uint8_t>{1})
    problem("not in WinPE mode");

  // The device's first 16 bytes name the object with the RAM disk options. The exact size check
  // above makes them readable.
  const std::string options = GuidFromBytes(device->data());
  const StoreObject* ramdisk = store.Object(options);
  if (!ramdisk || ramdisk->type != kDeviceOptionsType) {
    problem("its RAM disk options " + options + " are missing");
  } else {
    const std::vector<uint8_t>* sdiPath = Data(ramdisk->Element("32000004"));
    const std::vector<uint8_t>* sdiDevice = Data(ramdisk->Element("31000003"));
    if (!sdiPath || AsciiLower(Ascii(TextOfBytes(*sdiPath))) != AsciiLower("\\WINPE\\BOOT.SDI"))
      problem("its options name no \\WINPE\\BOOT.SDI");
    // A 16-byte head comes before the locator here, so the size must be 88 bytes.
    if (!sdiDevice || sdiDevice->size() != 16 + kLocatorBytes ||
        std::vector<uint8_t>(sdiDevice->begin() + 16, sdiDevice->end()) != expected.locator)
      problem("its options name no SDI partition, or another");
  }
  // A mismatch counts as damage when there is an image at all, otherwise as a missing one.
  if (expected.image != expected.wholeImage)
    problem(expected.image ? "the image on disk is damaged" : "the image is missing");
  if (expected.sdi != expected.wholeSdi)
    problem(expected.sdi ? "BOOT.SDI on disk is damaged" : "BOOT.SDI is missing");
  return problems;
}

std::vector<std::string> StartProblems(const StoreFile& before, const StoreFile& after,
                                       const WinPeExpectation& expected) {
  std::vector<std::string> problems;
  const StoreObject* managerBefore = before.Object(kBootManager);
  const StoreObject* manager = after.Object(kBootManager);
  if (!manager) {
    problems.push_back("the boot manager object is gone");
    return problems;
  }
  if (managerBefore) {
    // The allowed set excuses removal too, which is why the two lists are checked for presence
    // separately.
    for (const std::string& change : Changed(*managerBefore, *manager, kManagerElementsChanged))
      problems.push_back("boot manager: " + change);
    // A list the boot manager had must still be there: an empty menu starts nothing.
    for (const char* list : {"24000001", "23000003"})
      if (managerBefore->Element(list) && !manager->Element(list))
        problems.push_back(std::string("boot manager: its list ") + list + " is gone");
  }
  // Lower case and a set make an entry named in several lists, or in different case, be checked
  // once.
  std::set<std::string> named;
  for (const char* list : {"24000002", "23000003", "24000001"})
    for (const std::string& guid : ListOf(after, list)) named.insert(AsciiLower(guid));
  for (const std::string& guid : named) {
    // What decides is whether the earlier store held the object, not whether it was listed there.
    // A name found in neither store ends up in WinPeEntryProblems as "no such object".
    if (const StoreObject* old = before.Object(guid)) {
      const StoreObject* now = after.Object(guid);
      if (!now) {
        problems.push_back(guid + ": listed, but gone from the store");
        continue;
      }
      for (const std::string& change : Changed(*old, *now, kEntryElementsChanged))
        problems.push_back(guid + ": " + change);
    } else {
      for (const std::string& p : WinPeEntryProblems(after, guid, expected)) problems.push_back(p);
    }
  }
  return problems;
}

}  // namespace lwp
