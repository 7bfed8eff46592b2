// Package EFI files for tests: bytes that start as a PE image for a given machine.
#pragma once

#include <cstdint>
#include <string>

namespace lwp {

// The simulated machines' firmware is 32-bit unless a description makes the program WOW64.
inline constexpr uint16_t kPeMachineI386 = 0x014C;

// A DOS header pointing at a PE signature and a COFF header naming `machine`, then `rest`.
std::string PeImageBytes(uint16_t machine, const std::string& rest);

}  // namespace lwp
