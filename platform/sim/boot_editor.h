// The simulated machine's boot editor: an interpreter of the bcdedit command lines the program
// sends, applied to the store mounted at HKLM\BCD00000000, writing the same element forms a
// real store holds. Registered for "bcdedit.exe" on every simulated machine of the process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lwp {

class SimMachine;

// Registers the editor by file name (idempotent).
void RegisterSimBootEditor();

// Runs one command line on `machine`; answers the exit code (0 done, 1 refused, as the real
// editor answers an error).
uint32_t RunSimBootEditor(SimMachine& machine, const std::u16string& commandLine);

// The command line's words, with double quotes removed (as the C runtime splits them).
std::vector<std::u16string> SplitCommandLine(const std::u16string& commandLine);

}  // namespace lwp
