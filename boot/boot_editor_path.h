// Creating the WinPE entry with the system's boot editor, one setting per run, when the entry
// cannot be written into the store directly.
#pragma once

#include <string>
#include <vector>

#include "system/step_result.h"

namespace lwp {

// The sixteen command lines for options object `optionsKey`, loader `loaderKey` (their GUID texts)
// and the RAM disk partition's letter, in the order they are run.
std::vector<std::u16string> BootEditorCommands(const std::u16string& optionsKey,
                                               const std::u16string& loaderKey,
                                               char16_t ramdiskLetter);

// Runs the commands; the answer is that of the last one (the one-time boot sequence), or of the
// first that could not be started. Fails before any command without a mounted store, a present
// drive for both letters, or two fresh object GUIDs.
StepResult WriteWinPeEntryWithBootEditor(char16_t storeLetter, char16_t ramdiskLetter);

}  // namespace lwp
