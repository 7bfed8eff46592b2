#include "boot/boot_editor.h"

#include "platform/platform.h"
#include "platform/system_services.h"
#include "system/native_path.h"
#include "system/run_log.h"
#include "system/system_environment.h"
#include "text/format.h"

namespace lwp {

StepResult RunBootEditor(const SystemEnvironment& env, const std::u16string& commandLine) {
  Opened<Process> process =
      Sys().system().CreateProcess(NativeSystemPath(env.bootEditor()), commandLine, win::SW_HIDE_);
  StepResult result;
  if (!process) {
    result = StepResult::From(Step::BootEditorStart, Fail(process.error));
  } else if (!process.object->WaitInfinite()) {
    result = StepResult::WindowsError(Step::BootEditorStart, Sys().LastError());
  } else if (std::optional<uint32_t> code = process.object->ExitCode(); !code) {
    result = StepResult::WindowsError(Step::BootEditorCommand, Sys().LastError());
  } else if (*code != 0) {
    result = StepResult::ExitCodeError(Step::BootEditorCommand, *code);
  }
  LogStep(u"boot editor: " + commandLine, bool(result), result.Text());
  return result;
}

}  // namespace lwp
