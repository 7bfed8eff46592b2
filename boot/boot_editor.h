// Runs the system's boot editor (bcdedit) once, hidden, waits for it and reads its exit code.
#pragma once

#include <string>

#include "system/step_result.h"
#include "system/system_environment.h"

namespace lwp {

// Success when the editor was started, has ended and its exit code is 0. A BootEditorStart
// failure with the Windows error when it could not be started or waited for; a BootEditorCommand
// failure with the exit code when it refused the command (or with the Windows error when the code
// could not be read: a command not known to have worked has not). The run log gets the command
// line and its outcome. The program started is always the running Windows' editor
// (env.bootEditor()); the command line's first word is only the name the editor sees.
StepResult RunBootEditor(const SystemEnvironment& env, const std::u16string& commandLine);

}  // namespace lwp
