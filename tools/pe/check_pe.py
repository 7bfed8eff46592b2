#!/usr/bin/env python3
"""Checks that every function a Windows program calls can be reached, reading only the program's
file: it needs no Windows and no kernel that runs the program.

  check_pe.py [--product] [--late-dlls a.dll,b.dll] [--unstripped FILE] [--wine-dlls DIR] EXE...

For each program it fails when
  - an import table names a DLL that is not a system DLL of every Windows from 7 on; with
    --product, a DLL imported at start is not a KnownDLL (Windows would look for any other in the
    program's own folder first, and the product runs elevated from wherever it was downloaded);
  - an import slot lies outside the image, or a late-bound slot does not start at code of the
    image (it would be called before it is bound), or a delay-import descriptor holds addresses
    instead of RVAs or keeps its module handle outside writable data;
  - an imported or late-bound function (by name or ordinal) is not exported by that DLL as
    Windows ships it: Wine's PE build of the DLL for the program's machine stands in for Windows,
    and wine-missing-exports.txt lists what Windows has and Wine lacks;
  - an imported or late-bound function is not exported by Windows 7 SP1, the oldest Windows the
    product starts on: win7-exports.txt (written by win7_exports.py) lists what it exports; a
    newer function must be looked up at run time with GetProcAddress;
  - the late-bound DLLs are not exactly --late-dlls;
  - the program's symbols (its own, or those of --unstripped, the same program before stripping,
    whose sections must then be byte for byte the program's) hold an import slot that no import
    or delay-import table covers and that does not point at code of the program.
"""

import argparse
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from pe_image import MACHINE_AMD64, MACHINE_I386, PeError, PeImage  # noqa: E402

HERE = Path(__file__).resolve().parent

# DLLs every Windows from 7 on carries. msvcrt.dll is the system's C runtime that mingw-w64
# programs link against.
SYSTEM_DLLS = {
    "advapi32.dll", "bcrypt.dll", "comctl32.dll", "comdlg32.dll", "crypt32.dll", "dwmapi.dll",
    "gdi32.dll", "gdiplus.dll", "imm32.dll", "kernel32.dll", "msimg32.dll", "msvcrt.dll",
    "ntdll.dll", "ole32.dll", "oleaut32.dll", "shell32.dll", "shlwapi.dll", "user32.dll",
    "uxtheme.dll", "version.dll", "winhttp.dll", "winmm.dll", "ws2_32.dll",
}
# Windows 7's KnownDLLs among them (ntdll.dll is always loaded first).
KNOWN_DLLS = {
    "advapi32.dll", "comdlg32.dll", "gdi32.dll", "imm32.dll", "kernel32.dll", "msvcrt.dll",
    "ntdll.dll", "ole32.dll", "oleaut32.dll", "shell32.dll", "shlwapi.dll", "user32.dll",
    "ws2_32.dll",
}
WINE_DLL_FOLDERS = {
    MACHINE_I386: "/usr/lib/i386-linux-gnu/wine/i386-windows",
    MACHINE_AMD64: "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows",
}


def read_wine_gaps(path):
    """'dll function' lines: functions Windows exports that Wine's DLL lacks."""
    gaps = set()
    if path.exists():
        for line in path.read_text().splitlines():
            line = line.split("#", 1)[0].strip()
            if line:
                dll, function = line.split()
                gaps.add((dll.lower(), function))
    return gaps


def read_win7_exports(path):
    """'[dll]' headers, each followed by the functions Windows 7 SP1 exports from that DLL."""
    exports, current = {}, None
    for line in path.read_text().splitlines():
        line = line.split("#", 1)[0].strip()
        if line.startswith("[") and line.endswith("]"):
            current = exports.setdefault(line[1:-1].lower(), set())
        elif line and current is not None:
            current.add(line)
    return exports


class Checker:
    def __init__(self, wine_dlls, gaps, win7):
        self.wine_dlls = wine_dlls
        self.gaps = gaps
        self.win7 = win7
        self.exports = {}
        self.errors = []

    def fail(self, exe, text):
        self.errors.append(f"{exe.name}: {text}")

    def dll_exports(self, machine, dll):
        key = (machine, dll)
        if key not in self.exports:
            folder = self.wine_dlls or WINE_DLL_FOLDERS.get(machine)
            path = Path(folder, dll) if folder else None
            self.exports[key] = PeImage.read(path).exports() if path and path.exists() else None
        return self.exports[key]

    def check_entries(self, exe, image, imported):
        exports = self.dll_exports(image.machine, imported.dll.lower())
        for entry in imported.entries:
            what = entry.name if entry.name is not None else f"#{entry.ordinal}"
            if not image.in_image(entry.slot_rva, image.pointer_size):
                self.fail(exe, f"the slot of {imported.dll}!{what} is outside the image")
            if imported.late:
                target = entry.initial - image.image_base
                section = image.section_of(target) if 0 <= target < image.size_of_image else None
                if section is None or not section.executable:
                    self.fail(exe, f"the late-bound slot of {imported.dll}!{what} starts at "
                                   f"{entry.initial:#x}, which is no code of the image")
                slot_section = image.section_of(entry.slot_rva)
                if slot_section is not None and not slot_section.writable:
                    self.fail(exe, f"the late-bound slot of {imported.dll}!{what} is read-only")
            dll = imported.dll.lower()
            win7 = self.win7.get(dll)
            if entry.name is not None and win7 is not None and entry.name not in win7:
                self.fail(exe, f"{dll}!{entry.name} is not exported by Windows 7 SP1 "
                               "(tools/pe/win7-exports.txt): the program would not start there; "
                               "look it up at run time with GetProcAddress")
            if exports is None:
                continue
            if entry.name is not None:
                found = entry.name in exports.names
            else:
                found = exports.has_ordinal(entry.ordinal)
            if not found and (imported.dll.lower(), what) not in self.gaps:
                self.fail(exe, f"{imported.dll} exports no {what}")

    def check(self, exe, product, late_dlls, unstripped):
        image = PeImage.read(exe)
        start = image.imports()
        late = image.delay_imports()
        covered = set()
        for imported in start + late:
            dll = imported.dll.lower()
            if dll not in SYSTEM_DLLS:
                self.fail(exe, f"imports {dll}, which is not a system DLL")
            elif self.dll_exports(image.machine, dll) is None:
                self.fail(exe, f"imports {dll}, which Wine's {hex(image.machine)} DLLs do not hold")
            if product and not imported.late and dll not in KNOWN_DLLS:
                self.fail(exe, f"imports {dll} at start, which is no KnownDLL: a copy beside the "
                               "program would be loaded")
            if imported.late:
                if not image.in_image(imported.module_rva, image.pointer_size) or \
                        not image.section_of(imported.module_rva).writable:
                    self.fail(exe, f"the module handle of late-bound {dll} is not writable data")
            self.check_entries(exe, image, imported)
            covered.update(e.slot_rva for e in imported.entries)

        late_names = {imported.dll.lower() for imported in late}
        if late_dlls is not None and late_names != late_dlls:
            missing = sorted(late_dlls - late_names)
            extra = sorted(late_names - late_dlls)
            self.fail(exe, "the late-bound DLLs are not the build's list"
                      + (f"; missing: {', '.join(missing)}" if missing else "")
                      + (f"; not listed: {', '.join(extra)}" if extra else ""))

        symbols_from = image
        if unstripped is not None:
            symbols_from = PeImage.read(unstripped)
            self.check_same_sections(exe, image, symbols_from)
        self.check_symbols(exe, symbols_from, covered)

        def summary(dlls):
            counts = {}
            for d in dlls:
                counts[d.dll.lower()] = counts.get(d.dll.lower(), 0) + len(d.entries)
            return " ".join(f"{dll}({n})" for dll, n in counts.items()) or "none"
        print(f"check-pe: {exe.name}: at start {summary(start)}; late {summary(late)}")

    def check_same_sections(self, exe, image, unstripped):
        # Matched by address: stripping drops the string table that long section names live in.
        loaded = {s.rva: s for s in unstripped.sections}
        for s in image.sections:
            twin = loaded.get(s.rva)
            if twin is None or image.data[s.raw_offset:s.raw_offset + s.raw_size] != \
                    unstripped.data[twin.raw_offset:twin.raw_offset + twin.raw_size]:
                self.fail(exe, f"the section at {s.rva:#x} differs from the unstripped program's")
        if image.directories != unstripped.directories:
            self.fail(exe, "its data directories differ from the unstripped program's")

    def check_symbols(self, exe, image, covered):
        """Every import slot the link defined ("__imp_" symbols; the ones --gc-sections dropped
        are left undefined) is filled by a table before it is called through, or is an ordinary
        pointer to code of the program (mingw-w64's runtime defines a few such)."""
        for s in image.symbols():
            if not s.name.startswith("__imp_") or s.section == 0:
                continue
            rva = image.symbol_rva(s)
            if rva is None:
                self.fail(exe, f"the import slot {s.name} is absolute ({s.value:#x})")
                continue
            if rva in covered:
                continue
            value = image.pointer(rva) - image.image_base
            section = image.section_of(value) if 0 <= value < image.size_of_image else None
            if section is None or not section.executable:
                self.fail(exe, f"the import slot {s.name} is in no import or delay-import table "
                               f"and holds {image.pointer(rva):#x}, which is no code of the "
                               "program: a call through it jumps there")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--product", action="store_true",
                        help="the DLLs imported at start must be KnownDLLs")
    parser.add_argument("--late-dlls", help="comma-separated: exactly the late-bound DLLs")
    parser.add_argument("--unstripped", help="the same program before stripping")
    parser.add_argument("--wine-dlls", help="a folder of the DLLs' export tables")
    parser.add_argument("exe", nargs="+")
    args = parser.parse_args()

    late_dlls = None
    if args.late_dlls is not None:
        late_dlls = {d.strip().lower() for d in args.late_dlls.split(",") if d.strip()}
    checker = Checker(args.wine_dlls, read_wine_gaps(HERE / "wine-missing-exports.txt"),
                      read_win7_exports(HERE / "win7-exports.txt"))
    for exe in args.exe:
        try:
            checker.check(Path(exe), args.product, late_dlls,
                          Path(args.unstripped) if args.unstripped else None)
        except (PeError, OSError) as error:
            checker.errors.append(f"{Path(exe).name}: cannot be read: {error}")
    for error in checker.errors:
        print(f"check-pe: {error}", file=sys.stderr)
    sys.exit(1 if checker.errors else 0)


if __name__ == "__main__":
    main()
