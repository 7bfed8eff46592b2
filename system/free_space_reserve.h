// The last gibibyte of the Windows drive is never the package's: the install asks for at least
// this much free before it downloads, and a package file may grow only up to the drive's free
// space less this, so neither a large package nor a server sending without end can fill the
// drive Windows runs from. The install's message names it in whole gigabytes.
#pragma once

#include <cstdint>

namespace lwp {

inline constexpr uint64_t kReservedFreeBytes = uint64_t{1} << 30;
static_assert(kReservedFreeBytes % (uint64_t{1} << 30) == 0, "the message names whole GB");

}  // namespace lwp
