#!/usr/bin/env bash
# Fails unless every given Windows program imports system DLLs only: the program must run on a
# bare Windows from one exe, with nothing of the toolchain or the libraries beside it.
#   check-imports.sh [--known-dlls] program.exe...
# With --known-dlls (the product), the import table may name KnownDLLs only: Windows loads those
# from the system folder whatever the search order, while any other DLL it would look for first
# in the program's own folder. The product takes every other system DLL through delay-loaded
# imports, which it loads from the system folder by full path (platform/win32/dll_search.cpp).
set -euo pipefail

known_only=0
if [ "${1:-}" = --known-dlls ]; then known_only=1; shift; fi

# DLLs every Windows from 7 on carries. msvcrt.dll is the system's C runtime that mingw-w64
# programs link against.
allowed=" advapi32.dll bcrypt.dll comctl32.dll comdlg32.dll crypt32.dll gdi32.dll gdiplus.dll
  imm32.dll kernel32.dll msimg32.dll msvcrt.dll ntdll.dll ole32.dll oleaut32.dll shell32.dll
  shlwapi.dll user32.dll uxtheme.dll version.dll winmm.dll ws2_32.dll "
# Windows 7's KnownDLLs among them (ntdll.dll is always loaded first).
known=" advapi32.dll comdlg32.dll gdi32.dll imm32.dll kernel32.dll msvcrt.dll ntdll.dll
  ole32.dll oleaut32.dll shell32.dll shlwapi.dll user32.dll ws2_32.dll "

allowed=" $(echo $allowed) "  # one space between names, also across the lines above
known=" $(echo $known) "
status=0
for exe in "$@"; do
  objdump=i686-w64-mingw32-objdump
  if file -b "$exe" | grep -q 'x86-64'; then objdump=x86_64-w64-mingw32-objdump; fi
  imports=$($objdump -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
  for dll in $imports; do
    case "$allowed" in
      *" $dll "*) ;;
      *) echo "check-imports: $(basename "$exe") imports $dll, which is not a system DLL" >&2
         status=1 ;;
    esac
    if [ $known_only = 1 ]; then
      case "$known" in
        *" $dll "*) ;;
        *) echo "check-imports: $(basename "$exe") imports $dll at start, which is no KnownDLL:" \
             "a copy beside the program would be loaded" >&2
           status=1 ;;
      esac
    fi
  done
  echo "check-imports: $(basename "$exe"): $(echo $imports)"
done
exit $status
