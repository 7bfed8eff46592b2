#!/usr/bin/env bash
# Compiles the layers above platform/ with the 32-bit Windows compiler, so nothing Linux-only
# creeps in there.
set -euo pipefail
source "$(dirname "$0")/env.sh"
cmake -S "$LWP_ROOT" -B "$LWP_BUILD/portable-win32" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$LWP_ROOT/cmake/mingw-i686.cmake" -DLWP_PORTABLE_ONLY=ON \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$LWP_BUILD/portable-win32" -j"$LWP_JOBS"
echo "portable layers compile for i686-w64-mingw32"
