#!/usr/bin/env bash
# Smoke test of the real Windows program under Wine on a virtual X display (xvfb-run): checks
# the program's resources, then starts it, finds its window by class and title, checks that a
# second copy restores the first and ends with 0, screenshots the main window and the message
# of a confirm click on Wine's machine (which has no readable disk), and closes it (exit code 0).
# Screenshots go to $LWP_BUILD/smoke/.
#
# The product is 32-bit; on kernels that run no 32-bit Wine the same program is built for 64-bit
# Windows and that one is started (LWP_WINE_ARCH=i686|x86_64 forces a choice).
set -euo pipefail
source "$(dirname "$0")/env.sh"

"$LWP_ROOT/scripts/build-windows.sh"
python3 "$LWP_ROOT/tests/smoke/check_resources.py" "$LWP_ROOT/dist/localwinpe.exe" \
  "$LWP_BUILD/windows/skin/skin.zip" >/dev/null

arch=${LWP_WINE_ARCH:-}
if [ -z "$arch" ]; then
  if /usr/lib/wine/wine --version >/dev/null 2>&1; then arch=i686; else arch=x86_64; fi
fi
case "$arch" in
  i686) loader=/usr/lib/wine/wine; winearch=win32; build=$LWP_BUILD/windows ;;
  x86_64) loader=/usr/lib/wine/wine64; winearch=win64; build=$LWP_BUILD/smoke-x86_64 ;;
  *) echo "smoke-wine: unknown arch $arch" >&2; exit 2 ;;
esac
if [ "$arch" = x86_64 ]; then
  echo "smoke-wine: this kernel runs no 32-bit Wine; starting the x86_64 build of the program"
  "$LWP_ROOT/scripts/build-win-deps.sh" --arch x86_64 zlib tinyxml openssl curl
  cmake -S "$LWP_ROOT" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$LWP_ROOT/cmake/mingw-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DLWP_WIN32_TESTS=OFF >/dev/null
  cmake --build "$build" -j"$LWP_JOBS" --target localwinpe lwp-find-window
  "$LWP_ROOT/scripts/win/check-imports.sh" "$build/app/win32/localwinpe.exe"
fi
exe=$build/app/win32/localwinpe.exe
finder=$build/app/win32/lwp-find-window.exe

# A prefix of its own, so the smoke test and the Wine tests never share a wineserver.
export WINEPREFIX=$LWP_CACHE/wine/smoke-$arch
export WINEARCH=$winearch WINELOADER=$loader WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=d"
export LANG=C.UTF-8
mkdir -p "$(dirname "$WINEPREFIX")"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "smoke-wine: creating the Wine prefix $WINEPREFIX"
  timeout 300 "$loader" wineboot -i >/dev/null 2>&1
fi
wineserver=/usr/lib/wine/wineserver
[ "$arch" = x86_64 ] && [ -x /usr/lib/wine/wineserver64 ] && wineserver=/usr/lib/wine/wineserver64
trap '"$wineserver" -k >/dev/null 2>&1 || true' EXIT

out=$LWP_BUILD/smoke
rm -rf "$out"
mkdir -p "$out"
timeout 600 xvfb-run -a -s "-screen 0 1280x800x24" \
  "$LWP_ROOT/tests/smoke/session.sh" "$exe" "$finder" "$out"
