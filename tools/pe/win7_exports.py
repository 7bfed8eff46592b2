#!/usr/bin/env python3
"""Writes win7-exports.txt: for each system DLL a Windows program of ours may import, the
functions it may import from it because Windows 7 SP1 exports them.

  win7_exports.py [--out FILE]

The product must start on Windows 7 SP1, and Windows ends a program at start whose import its DLL
does not export (a late-bound one, at the first call). Windows is not here to ask, so the list is
derived from the mingw-w64 toolchain:

  - every function the toolchain's import library of the DLL names (i686 and x86_64), minus
  - every function the Windows headers declare with _WIN32_WINNT=0x0A00 (NTDDI_VERSION of the
    newest Windows 10) but not with _WIN32_WINNT=0x0601 (NTDDI_VERSION 0x06010100, Windows 7
    SP1): the headers gate what came after Windows 7 behind the version, minus
  - win7-lacks.txt: functions that came after Windows 7 SP1 which the headers declare for it all
    the same, each with where that is documented.

A function no header declares (internals, most of ntdll, the C runtime, GDI+'s C++-only flat API)
stays in the list: the headers cannot date it. check_pe.py refuses any import that is not in the
list; a newer function must be looked up at run time (GetProcAddress) instead.
"""

import argparse
import re
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
from check_pe import SYSTEM_DLLS  # noqa: E402

# The headers that declare the functions of SYSTEM_DLLS.
HEADERS = [
    "winsock2.h", "ws2tcpip.h", "windows.h", "winternl.h", "shellapi.h", "shlobj.h",
    "shlwapi.h", "commctrl.h", "commdlg.h", "wincrypt.h", "bcrypt.h", "winhttp.h", "dwmapi.h",
    "uxtheme.h", "mmsystem.h", "imm.h", "ole2.h", "oleauto.h", "winver.h", "sddl.h", "aclapi.h",
]
WINDOWS_7_SP1 = ("0x0601", "0x06010100")
NEWEST = ("0x0A00", "0x0A00000B")
IDENTIFIER = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")


def declared(compiler, winnt, ntddi):
    """Every identifier the headers' preprocessed text holds for that Windows version."""
    with tempfile.TemporaryDirectory() as folder:
        source = Path(folder, "all.c")
        source.write_text("".join(f"#include <{h}>\n" for h in HEADERS))
        text = subprocess.run(
            [compiler, "-E", "-P", f"-D_WIN32_WINNT={winnt}", f"-DWINVER={winnt}",
             f"-DNTDDI_VERSION={ntddi}", str(source)],
            check=True, capture_output=True, text=True).stdout
    return set(IDENTIFIER.findall(text))


def library_functions(arch, dll):
    """The functions the toolchain's import library of `dll` imports, by their exported names."""
    compiler = f"{arch}-w64-mingw32-gcc"
    library = subprocess.run([compiler, f"-print-file-name=lib{dll[:-4]}.a"], check=True,
                             capture_output=True, text=True).stdout.strip()
    if not Path(library).is_file():
        return set()
    listing = subprocess.run([f"{arch}-w64-mingw32-nm", "-g", "--defined-only", library],
                             check=True, capture_output=True, text=True).stdout
    prefix = "__imp__" if arch == "i686" else "__imp_"
    names = set()
    for line in listing.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[1] == "I" and parts[2].startswith(prefix):
            names.add(re.sub(r"@\d+$", "", parts[2][len(prefix):]))
    return names


def read_lacks(path):
    lacks = set()
    for line in path.read_text().splitlines():
        line = line.split("#", 1)[0].strip()
        if line:
            dll, function = line.split()
            lacks.add((dll.lower(), function))
    return lacks


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=str(HERE / "win7-exports.txt"))
    args = parser.parse_args()

    compiler = "i686-w64-mingw32-gcc"
    old = declared(compiler, *WINDOWS_7_SP1)
    new = declared(compiler, *NEWEST)
    lacks = read_lacks(HERE / "win7-lacks.txt")
    lines = [
        "# The functions a Windows program of ours may import, per system DLL: those Windows 7 SP1",
        "# exports. Written by tools/pe/win7_exports.py from the mingw-w64 import libraries and",
        "# headers (_WIN32_WINNT 0x0601 against 0x0A00) and win7-lacks.txt; do not edit by hand.",
    ]
    for dll in sorted(SYSTEM_DLLS):
        functions = library_functions("i686", dll) | library_functions("x86_64", dll)
        allowed = sorted(f for f in functions
                         if not (f in new and f not in old) and (dll, f) not in lacks)
        lines.append(f"[{dll}]")
        lines.extend(allowed)
    Path(args.out).write_text("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
