#!/usr/bin/env bash
# Smoke test of the real Windows program under Wine on a virtual X display (xvfb-run): checks
# the program's resources, then starts it, finds its window by class and title, checks that a
# second copy restores the first and ends with 0, screenshots the main window and the message
# of a confirm click on Wine's machine (which has no readable disk), and closes it (exit code 0);
# then screenshots the download window's layout part-way through a file, drawn by a helper with
# the program's kit and skin, and checks its progress bar.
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
    -DCMAKE_BUILD_TYPE=MinSizeRel -DLWP_WIN32_TESTS=OFF >/dev/null
  cmake --build "$build" -j"$LWP_JOBS" --target localwinpe lwp-find-window \
    lwp-show-download-window
  "$LWP_ROOT/scripts/win/check-pe.sh" "$build/app/win32/localwinpe.exe" \
    "$build/app/win32/lwp-show-download-window.exe" "$build/app/win32/lwp-find-window.exe"
fi
exe=$LWP_ROOT/dist/localwinpe.exe
[ "$arch" = i686 ] || exe=$build/app/win32/localwinpe.exe
finder=$build/app/win32/lwp-find-window.exe
show_download=$build/app/win32/lwp-show-download-window.exe

trap lwp_wine_stop EXIT
export LANG=C.UTF-8
out=$LWP_BUILD/smoke
rm -rf "$out"

# The program runs from a folder where an attacker planted DLLs named like the system DLLs it
# loads late, and Wine is told to prefer such files over its own (as Windows searches the
# program's folder first): none may ever be loaded. version.dll is left out here only because
# Wine's own user32 imports it at start (Windows' user32 does not), so Wine would load a planted
# copy before the program runs a line; that the program itself does not import it at start is
# checked on its import table (scripts/win/check-pe.sh).
planted=(gdiplus crypt32 bcrypt uxtheme msimg32 winmm dwmapi comctl32)
run_dir=$out/program
mkdir -p "$run_dir"
cp "$exe" "$run_dir/localwinpe.exe"
for dll in "${planted[@]}"; do
  "$arch-w64-mingw32-gcc" -shared -O2 -o "$run_dir/$dll.dll" "$LWP_ROOT/tests/smoke/planted_dll.c"
done
marker=$out/planted-dll-loaded
export LWP_PLANTED_MARKER="Z:${marker//\//\\}"

for kind in "${lwp_wine_prefixes[@]}"; do
  # A prefix of its own, so the smoke test and the Wine tests never share a wineserver.
  lwp_wine_use smoke "$kind"
  export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;$(IFS=,; echo "${planted[*]}")=n,b"
  echo "smoke-wine: the $arch program in the $kind prefix"
  mkdir -p "$out/$kind"
  rm -f "$marker"
  status=0
  timeout 600 xvfb-run -a -s "-screen 0 1280x800x24" \
    "$LWP_ROOT/tests/smoke/session.sh" "$run_dir/localwinpe.exe" "$finder" "$show_download" \
    "$out/$kind" || status=$?
  lwp_wine_stop
  if [ -e "$marker" ]; then
    echo "smoke-wine: FAILED: the program loaded a DLL planted beside it" >&2
    exit 1
  fi
  [ "$status" = 0 ] || exit "$status"
  echo "smoke-wine: no DLL planted beside the program was loaded"
done
