// Whether this PC can start the package's WinPE at all. The WinPE is a 64-bit x86 system and its
// EFI boot manager files are x64 images, so it starts only where the firmware starts 64-bit x86
// code: x64 UEFI, or BIOS on a processor with 64-bit mode. Windows tells which firmware runs it
// by its own machine: 64-bit x86 Windows is started by x64 UEFI, 32-bit Windows by 32-bit UEFI,
// ARM64 Windows by ARM64 UEFI.
#pragma once

#include <cstdint>
#include <string>

#include "system/step_result.h"
#include "system/system_environment.h"

namespace lwp {

// Success when the WinPE can start here; otherwise the reason (MachineNotX86, MachineUefi32Bit,
// MachineNoLongMode). Asks the platform only; changes nothing.
StepResult CheckMachineStartsWinPe(const SystemEnvironment& env);

// "x86", "x64", "ARM64", or the number ("machine 0x01C4") for the log.
std::u16string MachineName(uint16_t machine);

}  // namespace lwp
