#!/usr/bin/env bash
# Smoke test of the real Windows program under Wine on a virtual X display (xvfb-run): checks
# the program's resources, then starts it, finds its window by class and title, checks that a
# second copy restores the first and ends with 0, screenshots the main window and the message
# of a confirm click on Wine's machine (which has no readable disk), and closes it (exit code 0);
# then screenshots the download window's layout part-way through a file, drawn by a helper with
# the program's kit and skin, and checks its progress bar.
# Screenshots go to $LWP_BUILD/smoke/<prefix kind>/. The first prefix runs the session once more
# with Wine's screen set to 144 DPI (150 %), screenshots in $LWP_BUILD/smoke/<kind>-144dpi/.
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

# Wine's screen DPI is the user's LogPixels value (HKCU\Control Panel\Desktop, REG_DWORD), read
# as a program starts.
desktop_key='HKCU\Control Panel\Desktop'
log_pixels() {  # prints the prefix's value, nothing when it has none
  local value
  value=$( (unset DISPLAY; "$WINELOADER" reg query "$desktop_key" /v LogPixels 2>/dev/null) |
    tr -d '\r' | awk '$1 == "LogPixels" && $2 == "REG_DWORD" { print $3 }') || true
  [ -n "$value" ] && printf '%d\n' "$value"
  return 0
}
set_log_pixels() {  # <dpi>, or "" for none
  if [ -n "$1" ]; then
    (unset DISPLAY; "$WINELOADER" reg add "$desktop_key" /v LogPixels /t REG_DWORD /d "$1" /f) \
      >/dev/null 2>&1 || return 1
  else
    (unset DISPLAY; "$WINELOADER" reg delete "$desktop_key" /v LogPixels /f) >/dev/null 2>&1
  fi
  # The registry is written out, and the next program does not join this display-less session.
  "$LWP_WINESERVER" -k >/dev/null 2>&1
  timeout 60 "$LWP_WINESERVER" -w >/dev/null 2>&1 || true
}
# The prefix's own value, given back whatever way the run at another DPI ends.
dpi_changed=0 dpi_before=""
restore_dpi() {
  if [ "$dpi_changed" = 1 ]; then
    set_log_pixels "$dpi_before" || echo "smoke-wine: could not set LogPixels back in $WINEPREFIX" >&2
    dpi_changed=0
  fi
}
trap 'restore_dpi; lwp_wine_stop' EXIT

# One session in the prefix of that kind, on a screen of that DPI (96: the prefix as it is).
run_session() {  # <kind> <dpi> <output folder>
  local kind=$1 dpi=$2 folder=$3 status=0
  # A prefix of its own, so the smoke test and the Wine tests never share a wineserver.
  lwp_wine_use smoke "$kind"
  export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;$(IFS=,; echo "${planted[*]}")=n,b"
  echo "smoke-wine: the $arch program in the $kind prefix at $dpi DPI"
  if [ "$dpi" != 96 ]; then
    dpi_before=$(log_pixels)
    dpi_changed=1
    set_log_pixels "$dpi" || { echo "smoke-wine: could not set LogPixels to $dpi" >&2; exit 1; }
  fi
  mkdir -p "$folder"
  rm -f "$marker"
  timeout 600 xvfb-run -a -s "-screen 0 1280x800x24" \
    "$LWP_ROOT/tests/smoke/session.sh" "$run_dir/localwinpe.exe" "$finder" "$show_download" \
    "$folder" "$dpi" || status=$?
  lwp_wine_stop
  if [ "$dpi" != 96 ]; then
    lwp_wine_use smoke "$kind"
    restore_dpi
    lwp_wine_stop
  fi
  if [ -e "$marker" ]; then
    echo "smoke-wine: FAILED: the program loaded a DLL planted beside it" >&2
    exit 1
  fi
  [ "$status" = 0 ] || exit "$status"
  echo "smoke-wine: no DLL planted beside the program was loaded"
}

for kind in "${lwp_wine_prefixes[@]}"; do
  run_session "$kind" 96 "$out/$kind"
done
# Once on a screen of 150 %: the windows are drawn at the screen's size, not stretched.
run_session "${lwp_wine_prefixes[0]}" 144 "$out/${lwp_wine_prefixes[0]}-144dpi"
