#include "boot/boot_editor.h"

#include "platform/platform.h"
#include "system/native_path.h"
#include "system/path_table.h"

namespace lwp {

bool RunBootEditor(const std::u16string& commandLine) {
  Opened<Process> process = Sys().CreateProcess(NativeSystemPath(PathOf(PathSlot::BootEditorPath)),
                                                commandLine, win::SW_HIDE_);
  if (!process)
    return false;
  process.object->WaitInfinite();
  return true;
}

}  // namespace lwp
