#!/usr/bin/env bash
# Smoke test of the real Windows program under Wine on a virtual X display (xvfb-run): checks
# the program's resources, then starts it, finds its window by class and title, checks that a
# second copy restores the first and ends with 0, screenshots the main window and the message
# of a confirm click on Wine's machine (which has no readable disk), and closes it (exit code 0).
# Screenshots go to $LWP_BUILD/smoke/<prefix kind>/.
#
# The 32-bit product runs in a 32-bit and in a 64-bit prefix; on kernels that run no 32-bit
# programs the same program is built for 64-bit Windows and that one is started in a 64-bit
# prefix (scripts/win/wine-env.sh; LWP_WINE_ARCH=i686|x86_64 forces a choice).
set -euo pipefail
source "$(dirname "$0")/env.sh"
source "$LWP_ROOT/scripts/win/wine-env.sh"

"$LWP_ROOT/scripts/build-windows.sh"
python3 "$LWP_ROOT/tests/smoke/check_resources.py" "$LWP_ROOT/dist/localwinpe.exe" \
  "$LWP_BUILD/windows/skin/skin.zip" >/dev/null

lwp_wine_plan
arch=$lwp_wine_arch
build=$LWP_BUILD/windows
if [ "$arch" = x86_64 ]; then
  build=$LWP_BUILD/smoke-x86_64
  "$LWP_ROOT/scripts/build-win-deps.sh" --arch x86_64 zlib tinyxml openssl curl
  cmake -S "$LWP_ROOT" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$LWP_ROOT/cmake/mingw-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DLWP_WIN32_TESTS=OFF >/dev/null
  cmake --build "$build" -j"$LWP_JOBS" --target localwinpe lwp-find-window
  "$LWP_ROOT/scripts/win/check-imports.sh" "$build/app/win32/localwinpe.exe"
fi
exe=$LWP_ROOT/dist/localwinpe.exe
[ "$arch" = i686 ] || exe=$build/app/win32/localwinpe.exe
finder=$build/app/win32/lwp-find-window.exe

trap lwp_wine_stop EXIT
export LANG=C.UTF-8
out=$LWP_BUILD/smoke
rm -rf "$out"
for kind in "${lwp_wine_prefixes[@]}"; do
  # A prefix of its own, so the smoke test and the Wine tests never share a wineserver.
  lwp_wine_use smoke "$kind"
  echo "smoke-wine: the $arch program in the $kind prefix"
  mkdir -p "$out/$kind"
  timeout 600 xvfb-run -a -s "-screen 0 1280x800x24" \
    "$LWP_ROOT/tests/smoke/session.sh" "$exe" "$finder" "$out/$kind"
  lwp_wine_stop
done
