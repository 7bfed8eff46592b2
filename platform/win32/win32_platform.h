// The real Windows machine: the platform interface answered by the Win32 calls it names.
#pragma once

#include "platform/platform.h"

namespace lwp {

// The process's one Win32 platform, for SetPlatform() at the program's entry.
Platform& Win32Platform();

}  // namespace lwp
