// The program's entry, the same in both builds: command line, single instance, system
// environment, then the main window with its skin archive or a run without windows. The Windows
// build's WinMain and the host build's runner call it after installing their platform and UI
// backend.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "app/run_state.h"

namespace lwp {

// The name of the mutex that tells a second copy that one is already running (also while the
// first copy is still starting and has no window yet). Global: the tool changes the machine's
// boot configuration, so one copy per machine, whichever session starts it.
inline constexpr char16_t kSingleInstanceMutexName[] = u"Global\\localWinPE.SingleInstance";

// The skin archive resource of the executable, locked in memory.
struct SkinResource {
  const uint8_t* data = nullptr;
  size_t size = 0;
};
// Finds and loads the resource "IDR_ZIPRES" of type "ZIPRES": nothing when it is missing or
// cannot be loaded.
using SkinResourceLoader = std::function<std::optional<SkinResource>()>;

// Runs the program as its command line asks (app/command_line.h): the window, or an install or
// remove without windows, on `run`, the run's state as its caller made it (with the transfer
// settings the run is to use). Answers the process exit code: for the window 0 (-1 without the
// skin resource; its exit routine normally ends the process before this returns), for the
// others their code (app/exit_codes.h).
int LocalWinPeMain(void* instance, const SkinResourceLoader& loadSkin, RunState& run);

}  // namespace lwp
