#include "boot/boot_editor.h"

#include "boot/path_table.h"
#include "platform/platform.h"

namespace lwp {

bool RunBootEditor(const std::u16string& commandLine) {
  Opened<Process> process =
      Sys().CreateProcess(PathOf(PathSlot::BootEditorPath), commandLine, win::SW_HIDE_);
  if (!process)
    return false;
  process.object->WaitInfinite();
  return true;
}

}  // namespace lwp
