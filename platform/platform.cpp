/*
 * Keeps the process's platform as a borrowed pointer, and aborts when it is asked for before being
 * set.
 */
#include "platform/platform.h"

#include <cstdio>
#include <cstdlib>

namespace lwp {

namespace {
Platform* current = nullptr;
}

Platform& Sys() {
  if (!current) {
    std::fputs("localwinpe: no platform installed\n", stderr);
    std::abort();
  }
  return *current;
}

void SetPlatform(Platform* platform) { current = platform; }

}  // namespace lwp
