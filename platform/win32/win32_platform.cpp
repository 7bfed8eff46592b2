/*
 * Builds the Win32 platform on first use and shares it afterwards.
 */
#include "platform/win32/win32_platform.h"

#include "platform/win32/win32_internal.h"

namespace lwp {

Platform& Win32Platform() {
  static win32::Win32PlatformImpl platform;
  return platform;
}

}  // namespace lwp
