// Texts as the registry and the boot store hold them: UTF-16 little-endian bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lwp {

// The text's units, low byte first, followed by a NUL unit unless `withNul` is false (REG_SZ
// data carries its terminator).
std::vector<uint8_t> Utf16Bytes(const std::u16string& text, bool withNul = true);

// REG_MULTI_SZ data: every string with its NUL, then one more NUL that ends the list.
std::vector<uint8_t> MultiStringBytes(const std::vector<std::u16string>& strings);

// REG_SZ data as text: its units up to the first NUL or the data's end (an odd last byte is no
// unit).
std::u16string TextOfBytes(const std::vector<uint8_t>& data);
// REG_MULTI_SZ data as its strings in order, up to the first empty one (the list's end) or the
// data's end; a last string without its NUL still counts. Every reader of such lists, the
// simulated machine's included, splits them here, so they all agree on where a list ends.
std::vector<std::u16string> MultiStringsOfBytes(const std::vector<uint8_t>& data);

}  // namespace lwp
