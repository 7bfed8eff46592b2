/*
 * Runs one boot editor command to its end and folds a failed start, wait, exit code read or
 * command into a single StepResult, which is logged and returned.
 */
#include "boot/boot_editor.h"

#include "platform/platform.h"
#include "platform/system_services.h"
#include "system/native_path.h"
#include "system/run_log.h"
#include "system/system_environment.h"
#include "text/format.h"

namespace lwp {

StepResult RunBootEditor(const SystemEnvironment& env, const std::u16string& commandLine) {
  Result<std::unique_ptr<Process>> process =
      Sys().system().CreateProcess(NativeSystemPath(env.bootEditor()), commandLine, win::SW_HIDE_);
  // Starts as success, and only an exit code of 0 leaves it so.
  StepResult result;
  if (!process) {
    result = StepResult::From(Step::BootEditorStart, process);
  } else if (Result<> waited = (*process)->WaitInfinite(); !waited) {
    // The wait has no time limit, so the caller is held up for as long as the editor runs.
    result = StepResult::From(Step::BootEditorStart, waited);
  } else if (Result<uint32_t> code = (*process)->ExitCode(); !code) {
    result = StepResult::From(Step::BootEditorCommand, code);
  } else if (*code != 0) {
    result = StepResult::ExitCodeError(Step::BootEditorCommand, *code);
  }
  LogStep(u"boot editor: " + commandLine, bool(result), result.Text());
  return result;
}

}  // namespace lwp
