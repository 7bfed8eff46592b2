#!/usr/bin/env bash
# Builds the Windows build (32-bit, static) into $LWP_BUILD/windows and puts the program into
# dist/: installs the toolchain, builds the third-party libraries from Debian's sources (cached),
# compiles every layer with platform/win32, and checks that each program imports system DLLs
# only.
set -euo pipefail
source "$(dirname "$0")/env.sh"

"$LWP_ROOT/scripts/build-win-deps.sh" --arch i686
build=$LWP_BUILD/windows
cmake -S "$LWP_ROOT" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$LWP_ROOT/cmake/mingw-i686.cmake" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$LWP_JOBS"

mapfile -t programs < <(find "$build" -name '*.exe' -type f -not -path '*/CMakeFiles/*' | sort)
if [ ${#programs[@]} -gt 0 ]; then
  "$LWP_ROOT/scripts/win/check-imports.sh" "${programs[@]}"
fi

dist=$LWP_ROOT/dist
mkdir -p "$dist"
product=$(find "$build" -name 'localwinpe.exe' -type f -not -path '*/CMakeFiles/*' | head -n1)
if [ -n "$product" ]; then
  cp "$product" "$dist/localwinpe.exe"
  echo "build-windows: $dist/localwinpe.exe"
else
  echo "build-windows: libraries and Windows tests built in $build (the program's entry is not" \
    "written yet, so dist/ holds no exe)"
fi
