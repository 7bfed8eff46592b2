// Package EFI files for tests: bytes that start as a PE image for a given machine.
#pragma once

#include <cstdint>
#include <string>

namespace lwp {

// The machine of the simulated UEFI machines' firmware: they run x64 Windows, as nearly every PC
// sold with UEFI does, and x64 Windows is started only by x64 UEFI.
inline constexpr uint16_t kPeMachineAmd64 = 0x8664;

// A DOS header pointing at a PE signature and a COFF header naming `machine`, then `rest`.
std::string PeImageBytes(uint16_t machine, const std::string& rest);

}  // namespace lwp
