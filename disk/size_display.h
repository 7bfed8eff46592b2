// Byte counts as the partition lines show them: ScaledSize printed with two decimals, then
// SizeUnit ("3.00GB").
#pragma once

#include <cstdint>

namespace lwp {

// "B", "KB", "MB", "GB", "TB", "PB" or "EB": one step per whole 1024 (integer division).
const char16_t* SizeUnit(uint64_t bytes);
// The count as a 32-bit float, scaled by 1/1024 while it is at least 1024.
float ScaledSize(uint64_t bytes);

}  // namespace lwp
