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

}  // namespace lwp
