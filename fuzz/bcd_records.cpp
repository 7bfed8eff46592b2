/*
 * Turns fuzz records into registry keys and values of a simulated machine, and such a registry
 * tree back into records. Writing recurses through the tree, each key ahead of its subkeys;
 * reading takes four fields at a time until the input ends. Both directions must keep the same
 * field order. The shape byte is written here but not consumed, so the reader must already stand
 * past it.
 */
#include "fuzz/bcd_records.h"

#include <string>

namespace lwp::fuzz {

namespace {

constexpr char16_t kStoreRoot[] = u"BCD00000000";

// A trailing odd byte is dropped: 41 00 42 gives just "A".
std::u16string Utf16(const std::vector<uint8_t>& bytes) {
  std::u16string text;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    text.push_back(char16_t(bytes[i] | bytes[i + 1] << 8));
  return text;
}

std::vector<uint8_t> Bytes(const std::u16string& text) {
  std::vector<uint8_t> bytes;
  for (char16_t unit : text) {
    bytes.push_back(uint8_t(unit));
    bytes.push_back(uint8_t(unit >> 8));
  }
  return bytes;
}

void AppendKey(const SimMachine& machine, const std::u16string& relative,
               std::vector<uint8_t>& out) {
  std::u16string path =
      relative.empty() ? kStoreRoot : std::u16string(kStoreRoot) + u"\\" + relative;
  std::vector<SimRegValue> values = machine.RegValues(path);
  // A key without values still needs a record, or it would be lost on the way back; the absent
  // data field marks it.
  if (values.empty()) {
    AppendField(out, Bytes(relative));
    AppendField(out, std::vector<uint8_t>{});
    AppendField(out, std::vector<uint8_t>(4, 0));
    AppendField(out, std::nullopt);
  }
  for (const SimRegValue& value : values) {
    AppendField(out, Bytes(relative));
    AppendField(out, Bytes(value.name));
    AppendField(out, std::vector<uint8_t>{uint8_t(value.type), uint8_t(value.type >> 8),
                                          uint8_t(value.type >> 16), uint8_t(value.type >> 24)});
    AppendField(out, value.data);
  }
  for (const std::u16string& child : machine.RegSubKeys(path))
    AppendKey(machine, relative.empty() ? child : relative + u"\\" + child, out);
}

}  // namespace

void PutStoreRecords(FieldReader& input, SimMachine& machine) {
  machine.CreateRegKey(kStoreRoot);
  while (!input.AtEnd()) {
    std::optional<std::vector<uint8_t>> key = input.Next();
    std::optional<std::vector<uint8_t>> name = input.Next();
    std::optional<std::vector<uint8_t>> type = input.Next();
    std::optional<std::vector<uint8_t>> data = input.Next();
    // All four fields are taken before this test, so a skipped record leaves the next one aligned.
    if (!key)
      continue;
    std::u16string relative = Utf16(*key);
    std::u16string path =
        relative.empty() ? kStoreRoot : std::u16string(kStoreRoot) + u"\\" + relative;
    if (!data) {
      machine.CreateRegKey(path);
      continue;
    }
    uint32_t typeValue = 0;
    if (type) {
      // A short type is filled up with zeros: bytes 01 02 give 0x0201.
      for (size_t i = 0; i < 4 && i < type->size(); ++i)
        typeValue |= uint32_t((*type)[i]) << (8 * i);
    }
    machine.PutRegValue(path, name ? Utf16(*name) : std::u16string(), typeValue, *data);
  }
}

std::vector<uint8_t> StoreRecords(const SimMachine& machine, uint8_t shape) {
  std::vector<uint8_t> out{shape};
  AppendKey(machine, u"", out);
  return out;
}

}  // namespace lwp::fuzz
