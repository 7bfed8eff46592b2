#!/usr/bin/env bash
# The program check (tools/pe/check_pe.py) against small programs linked here as the product is:
# it must refuse a program whose late-bound call jumps to 0 (the i686 link of GNU dlltool's delay
# import library), a function the DLL does not export, a function Windows 7 SP1 does not export
# (imported at start or bound late) and a late-bound set other than the list, and pass the same
# program bound late by tools/pe/late_imports.py, for both Windows arches; the list of what
# Windows 7 SP1 exports must be what tools/pe/win7_exports.py makes from this toolchain, and the
# real program, when built, must pass.
# Needs the mingw-w64 toolchains and Wine's DLLs (scripts/win/setup-win.sh).
# The late-bound programs stay in $LWP_BUILD/pe-tests for scripts/test-wine.sh, which runs them:
# late-<arch>.exe must end with 0, late-nosuchfunction-<arch>.exe and late-nosuchdll-<arch>.exe as
# Windows ends a program whose import is missing.
set -euo pipefail
source "$(dirname "$0")/../../scripts/env.sh"

work=$LWP_BUILD/pe-tests
rm -rf "$work"
mkdir -p "$work"
cd "$work"
pe=$LWP_ROOT/tools/pe
failures=0

# expect pass|fail <what> <stderr pattern or ""> -- check_pe.py arguments
expect() {
  local want=$1 what=$2 pattern=$3 status=0
  shift 4
  python3 "$pe/check_pe.py" "$@" >out.txt 2>err.txt || status=$?
  if { [ "$want" = pass ] && [ $status -ne 0 ]; } || { [ "$want" = fail ] && [ $status -eq 0 ]; } ||
     { [ -n "$pattern" ] && ! grep -q -- "$pattern" err.txt; }; then
    echo "FAILED: $what: expected $want${pattern:+ with \"$pattern\"}, got status $status" >&2
    cat out.txt err.txt >&2
    failures=$((failures + 1))
  else
    echo "ok: $what"
  fi
}

cat >program.c <<'C'
#include <windows.h>
#include <commctrl.h>
int main(void) {
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_STANDARD_CLASSES};
  return InitCommonControlsEx(&controls) ? 0 : 1;
}
C
cat >win8.c <<'C'
#include <windows.h>
int main(void) {
  FILETIME now;
  GetSystemTimePreciseAsFileTime(&now);
  return now.dwLowDateTime == 0;
}
C
cat >win8late.c <<'C'
#include <windows.h>
#include <winhttp.h>
int main(void) {
  HINTERNET resolver = NULL;
  return (int)WinHttpCreateProxyResolver(NULL, &resolver);
}
C
cat >missing.c <<'C'
__declspec(dllimport) int __stdcall NoSuchCommonControl(int);
int main(void) { return NoSuchCommonControl(1); }
C

for arch in i686 x86_64; do
  cc=$arch-w64-mingw32-gcc-posix
  nm=$arch-w64-mingw32-nm
  prefix=""
  [ $arch = i686 ] && prefix=_
  $nm -g --defined-only "$($cc -print-file-name=libcomctl32.a)" >comctl32.nm
  python3 "$pe/late_imports.py" generate --arch $arch --dll comctl32.dll --nm-output comctl32.nm \
    --out comctl32.s
  python3 "$pe/late_imports.py" markers --arch $arch --out markers.s
  $cc -O2 -I"$LWP_ROOT" -c "$LWP_ROOT/platform/win32/late_imports.cpp" -o binder.o
  late_link=(comctl32.s markers.s binder.o -static -Wl,--gc-sections
             "-Wl,--undefined=${prefix}lwp_late_imports_start")

  $cc -O2 program.c "${late_link[@]}" -o late-$arch.exe
  python3 "$pe/late_imports.py" fill late-$arch.exe
  expect pass "$arch: bound late" "" -- --product --late-dlls comctl32.dll late-$arch.exe
  expect fail "$arch: bound late, but the list names another DLL" "missing: version.dll" -- \
    --late-dlls comctl32.dll,version.dll late-$arch.exe
  $arch-w64-mingw32-strip -o stripped-$arch.exe late-$arch.exe
  expect pass "$arch: stripped, against the unstripped" "" -- --late-dlls comctl32.dll \
    --unstripped late-$arch.exe stripped-$arch.exe
  cp late-$arch.exe unfilled-$arch.exe
  python3 - unfilled-$arch.exe <<'PY'
import sys
import os
sys.path.insert(0, os.environ["LWP_ROOT"] + "/tools/pe")
import pe_image
image = pe_image.PeImage.read(sys.argv[1])
image.set_data_directory(sys.argv[1], pe_image.DIR_DELAY_IMPORT, 0, 0)
PY
  expect fail "$arch: no delay-import directory" "missing: comctl32.dll" -- \
    --late-dlls comctl32.dll unfilled-$arch.exe
  expect fail "$arch: a start-time import that is no KnownDLL" "no KnownDLL" -- --product \
    "$($cc -O2 program.c -o start-$arch.exe -lcomctl32 && echo start-$arch.exe)"

  # Windows 8 functions: at start (kernel32, a KnownDLL) and bound late (winhttp). Windows 7 SP1
  # would not start the first and end the second at its first call.
  $cc -O2 win8.c -o win8-$arch.exe
  expect fail "$arch: a Windows 8 function imported at start" \
    "kernel32.dll!GetSystemTimePreciseAsFileTime is not exported by Windows 7 SP1" -- \
    --product win8-$arch.exe
  $arch-w64-mingw32-nm -g --defined-only "$($cc -print-file-name=libwinhttp.a)" >winhttp.nm
  python3 "$pe/late_imports.py" generate --arch $arch --dll winhttp.dll --nm-output winhttp.nm \
    --out winhttp.s
  $cc -O2 win8late.c winhttp.s markers.s binder.o -static -Wl,--gc-sections \
    "-Wl,--undefined=${prefix}lwp_late_imports_start" -o win8late-$arch.exe
  python3 "$pe/late_imports.py" fill win8late-$arch.exe
  expect fail "$arch: a Windows 8 function bound late" \
    "winhttp.dll!WinHttpCreateProxyResolver is not exported by Windows 7 SP1" -- \
    --product --late-dlls winhttp.dll win8late-$arch.exe

  # A function comctl32.dll does not export, through an import library that claims it.
  if [ $arch = i686 ]; then export_name='NoSuchCommonControl@4'; else export_name=NoSuchCommonControl; fi
  printf 'LIBRARY comctl32.dll\nEXPORTS\n%s\n' "$export_name" >missing.def
  $arch-w64-mingw32-dlltool --input-def missing.def --dllname comctl32.dll --kill-at \
    --output-lib libmissing.a
  $cc -O2 missing.c -o missing-$arch.exe -L. -lmissing
  expect fail "$arch: a function the DLL does not export" "comctl32.dll exports no NoSuchCommonControl" -- \
    missing-$arch.exe

  # The same, bound late; and a DLL that is not there at all. The check refuses both; run, they
  # must end as Windows ends a program with a missing import.
  printf '00000000 T %s%s\n00000000 I __imp_%s%s\n' "$prefix" "$export_name" "$prefix" \
    "$export_name" >missing.nm
  for dll in comctl32 nosuchdll; do
    python3 "$pe/late_imports.py" generate --arch $arch --dll $dll.dll --nm-output missing.nm \
      --out missing-$dll.s
    $cc -O2 missing.c missing-$dll.s markers.s binder.o -static -Wl,--gc-sections \
      "-Wl,--undefined=${prefix}lwp_late_imports_start" -o late-$dll-$arch.exe
    python3 "$pe/late_imports.py" fill late-$dll-$arch.exe
  done
  mv late-comctl32-$arch.exe late-nosuchfunction-$arch.exe
  expect fail "$arch: bound late to a function the DLL does not export" \
    "comctl32.dll exports no NoSuchCommonControl" -- late-nosuchfunction-$arch.exe
  expect fail "$arch: bound late to a DLL Windows does not have" "nosuchdll.dll, which is not" -- \
    late-nosuchdll-$arch.exe
done

# The link that shipped a program crashing at start: GNU dlltool's delay import library, i686.
printf 'LIBRARY comctl32.dll\nEXPORTS\nInitCommonControlsEx@4\n' >comctl32.def
i686-w64-mingw32-dlltool --input-def comctl32.def --dllname comctl32.dll --kill-at \
  --output-delaylib libcomctl32_delay.a
i686-w64-mingw32-gcc-posix -O2 program.c -o dlltool-i686.exe -L. -lcomctl32_delay
expect fail "i686: GNU dlltool's delay import library" \
  "__imp__InitCommonControlsEx@4 is in no import or delay-import table and holds 0x0" -- \
  --late-dlls comctl32.dll dlltool-i686.exe

# The committed list of what Windows 7 SP1 exports is the one this toolchain's libraries and
# headers give.
python3 "$pe/win7_exports.py" --out win7-exports.txt
if diff -q "$pe/win7-exports.txt" win7-exports.txt >/dev/null; then
  echo "ok: tools/pe/win7-exports.txt is what win7_exports.py writes"
else
  echo "FAILED: tools/pe/win7-exports.txt differs from what win7_exports.py writes now:" >&2
  diff "$pe/win7-exports.txt" win7-exports.txt | head -20 >&2
  failures=$((failures + 1))
fi

# The real program, as it ships, once the Windows build has made it.
built=$LWP_BUILD/windows/app/win32/localwinpe.exe
if [ -f "$LWP_ROOT/dist/localwinpe.exe" ] && [ -f "$built.late-dlls" ]; then
  expect pass "the shipped program" "" -- --product --late-dlls "$(cat "$built.late-dlls")" \
    --unstripped "$built" "$LWP_ROOT/dist/localwinpe.exe"
else
  echo "not run: the shipped program's check (not built yet; build-windows.sh checks it)"
fi

if [ $failures -ne 0 ]; then
  echo "check-pe tests: $failures failed" >&2
  exit 1
fi
echo "check-pe tests: all passed"
