// Creating the WinPE entry with the system's boot editor, one setting per run, when the entry
// cannot be written into the store directly.
#pragma once

#include <string>
#include <vector>

#include "system/step_result.h"
#include "system/system_environment.h"

namespace lwp {

// The command lines that make the entry for options object `optionsKey`, loader `loaderKey` (their
// GUID texts) and the RAM disk partition's letter, in the order they are run: the two objects,
// the loader at the end of the display order, the boot menu shown for 3 seconds. The default
// entry is never touched, and the one-time boot is the install's last step (SetBootSequence).
std::vector<std::u16string> BootEditorCommands(const std::u16string& optionsKey,
                                               const std::u16string& loaderKey,
                                               char16_t ramdiskLetter);

// Runs the commands in order until one fails (it could not be started, or the editor ended with
// another exit code than 0: BootEditorCommand, the run log names the command). `loaderKey` gets
// the loader's GUID text before the first command, so a caller can take back what was made.
// Fails before any command without a mounted store, a present drive for both letters, or two
// fresh object GUIDs.
StepResult WriteWinPeEntryWithBootEditor(const SystemEnvironment& env, char16_t storeLetter,
                                         char16_t ramdiskLetter, std::u16string& loaderKey);

// Makes `loaderKey` (a GUID text) the one-time boot sequence with the boot editor: the editor's
// list is replaced by that one entry, never added to, since an entry someone queued before would
// otherwise start first. The sequence is then read back from the store (element 24000002 of the
// boot manager): unless it is exactly that entry, EntryBootSequence, as the editor's exit code
// alone does not show what it wrote. The editor's failures are RunBootEditor's.
StepResult SetBootSequenceWithBootEditor(const SystemEnvironment& env,
                                         const std::u16string& loaderKey);

}  // namespace lwp
