// Runs the system's boot editor (bcdedit) once, hidden, and waits for it.
#pragma once

#include <string>

namespace lwp {

// True when the editor was started and has ended (its exit code is not looked at); false when it
// could not be started. The program started is always the BootEditorPath slot; the command
// line's first word is only the name the editor sees.
bool RunBootEditor(const std::u16string& commandLine);

}  // namespace lwp
