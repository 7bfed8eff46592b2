// Runs the system's boot editor (bcdedit) once, hidden, and waits for it.
#pragma once

#include <string>

#include "system/step_result.h"

namespace lwp {

// Success when the editor was started and has ended (its exit code is not looked at); a
// BootEditorStart failure with the Windows error when it could not be started. The program started
// is always the BootEditorPath slot; the command line's first word is only the name the editor
// sees.
StepResult RunBootEditor(const std::u16string& commandLine);

}  // namespace lwp
