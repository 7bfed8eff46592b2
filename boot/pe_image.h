// The start of a PE image (an EFI application such as the boot manager): the DOS header that
// points at the PE signature, and the COFF file header after it naming the machine the image
// runs on. Only what tells an EFI boot manager for this firmware from anything else is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/files.h"
#include "platform/platform.h"
#include "system/little_endian.h"

namespace lwp {

inline constexpr uint16_t kDosMagic = 0x5A4D;                              // "MZ"
inline constexpr uint32_t kPeSignature = 0x4550;                           // "PE\0\0"
inline constexpr uint16_t kMachineI386 = win::IMAGE_FILE_MACHINE_I386_;    // 32-bit UEFI
inline constexpr uint16_t kMachineAmd64 = win::IMAGE_FILE_MACHINE_AMD64_;  // x64 UEFI
inline constexpr uint16_t kMachineArm64 = win::IMAGE_FILE_MACHINE_ARM64_;  // ARM64 UEFI
// No real image puts its PE header this far in; a larger offset is not followed.
inline constexpr uint32_t kMaxPeHeaderOffset = 64 * 1024;

struct DosHeader {
  Le16 magic;
  uint8_t unused[58];   // the real-mode program's header, of no use to firmware
  Le32 peHeaderOffset;  // e_lfanew
};
static_assert(sizeof(DosHeader) == 64);
static_assert(offsetof(DosHeader, peHeaderOffset) == 0x3C);

struct PeFileHeader {
  Le32 signature;
  Le16 machine;
  Le16 numberOfSections;
  Le32 timeDateStamp;
  Le32 pointerToSymbolTable;
  Le32 numberOfSymbols;
  Le16 sizeOfOptionalHeader;
  Le16 characteristics;
};
static_assert(sizeof(PeFileHeader) == 24);
static_assert(offsetof(PeFileHeader, machine) == 4);

// The COFF machine of the PE image `file` holds, read from its start (the position is left
// wherever the reads ended); nothing when it has no DOS header, no PE signature where the DOS
// header points, or cannot be read.
std::optional<uint16_t> PeMachineOf(Handle& file);

// The machine the firmware runs EFI applications of: the machine Windows itself runs on, since
// UEFI starts only a Windows of its own machine (x64 Windows from x64 UEFI, 32-bit Windows from
// 32-bit UEFI). The same answer decides whether the WinPE can start here at all
// (system/winpe_machine.h).
uint16_t FirmwareMachine();

}  // namespace lwp
