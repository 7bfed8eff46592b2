#include "boot/boot_editor.h"

#include "platform/platform.h"
#include "system/native_path.h"
#include "system/path_table.h"

namespace lwp {

StepResult RunBootEditor(const std::u16string& commandLine) {
  Opened<Process> process = Sys().CreateProcess(NativeSystemPath(PathOf(PathSlot::BootEditorPath)),
                                                commandLine, win::SW_HIDE_);
  if (!process)
    return StepResult::From(Step::BootEditorStart, WinStatus::Failure(process.error));
  process.object->WaitInfinite();
  return {};
}

}  // namespace lwp
