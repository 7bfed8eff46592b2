#!/usr/bin/env python3
"""What each library adds to a linked Windows program, read from GNU ld's map file (-Map).

The program's size is fixed by what the link kept, so every input section the map places into
one of the loaded output sections (.text, .data, .rdata, .eh_frame, .idata, ...) is counted for
the file it came from, and files are grouped by library: OpenSSL's libcrypto and libssl, libcurl,
libstdc++, zlib, minizip, TinyXML, the C runtime, the import libraries, and the program's own code
(its objects and its liblwp_* archives). The resources (skin, icon, manifest) and the relocation
table that lets Windows load the program at a random address have lines of their own. Sections
that stripping removes (.debug_*, .stab) and the space .bss takes only in memory are not counted.

  link_shares.py MAP [--exe STRIPPED.exe] [--limit BYTES]

With --exe the size of the shipped file is printed too, and with --limit the script fails when
that file is larger than the limit, so a build that grows past it stops there.
"""

import argparse
import re
import sys
from collections import defaultdict
from pathlib import Path

# Output sections whose bytes end up in the stripped program's file.
LOADED = {".text", ".data", ".rdata", ".eh_frame", ".pdata", ".xdata", ".idata", ".CRT",
          ".tls", ".rsrc", ".reloc", ".edata"}

# An input section line: " .name  0xADDR  0xSIZE  file", the name sometimes on the line before.
INPUT_RE = re.compile(r"^ (\S+)?\s+0x([0-9a-fA-F]+)\s+0x([0-9a-fA-F]+)\s+(\S.*)$")
OUTPUT_RE = re.compile(r"^(\.\S+)")
ARCHIVE_RE = re.compile(r"^(.*?)([^/]+\.a)\((.*)\)$")

# Archive names grouped under one label; anything else keeps its own name.
GROUPS = [
    (re.compile(r"^libcrypto\.a$"), "OpenSSL libcrypto"),
    (re.compile(r"^libssl\.a$"), "OpenSSL libssl"),
    (re.compile(r"^libcurl\.a$"), "libcurl"),
    (re.compile(r"^libstdc\+\+\.a$"), "libstdc++"),
    (re.compile(r"^libz\.a$"), "zlib"),
    (re.compile(r"^libminizip\.a$"), "minizip"),
    (re.compile(r"^libtinyxml\.a$"), "TinyXML"),
    (re.compile(r"^liblwp_.*\.a$"), "the program"),
    (re.compile(r"^lib(gcc|gcc_eh|mingw32|mingwex|moldname|msvcrt|pthread)\.a$"),
     "C runtime (mingw-w64, libgcc, winpthreads)"),
]


def library_of(source: str) -> str:
    """The label of the library an input file belongs to."""
    m = ARCHIVE_RE.match(source)
    if not m:
        if source.endswith((".o", ".obj")) and ("/lib/gcc/" in source or "mingw32/lib" in source):
            return "C runtime (mingw-w64, libgcc, winpthreads)"
        return "the program"
    name = m.group(2)
    for pattern, label in GROUPS:
        if pattern.match(name):
            return label
    # The toolchain's other archives are Windows import libraries: tables and thunks only.
    if "mingw32/lib" in m.group(1):
        return "Windows import tables"
    return name


def shares(map_text: str) -> dict[str, int]:
    """Bytes per library, counting loaded sections only."""
    per_library: dict[str, int] = defaultdict(int)
    lines = map_text.splitlines()
    try:
        start = lines.index("Linker script and memory map")
    except ValueError:
        raise SystemExit("link_shares: not a GNU ld map file (no memory map)")
    current = None
    for line in lines[start + 1:]:
        out = OUTPUT_RE.match(line)
        if out:
            current = out.group(1) if out.group(1) in LOADED else None
            continue
        if current is None:
            continue
        m = INPUT_RE.match(line)
        if not m:
            continue
        size = int(m.group(3), 16)
        source = m.group(4).strip()
        # "*fill*" lines are padding between sections; symbol lines have no size column.
        if size == 0 or source.startswith("*"):
            continue
        if current == ".rsrc":
            per_library["resources (skin, icon, version, manifest)"] += size
        elif current == ".reloc":
            per_library["relocation table (for ASLR)"] += size
        else:
            per_library[library_of(source)] += size
    return per_library


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("map", type=Path)
    parser.add_argument("--exe", type=Path, help="the stripped program, for its file size")
    parser.add_argument("--limit", type=int, help="largest allowed size of --exe in bytes")
    parser.add_argument("--name", default="link", help="label printed before each line")
    args = parser.parse_args()

    per_library = shares(args.map.read_text(errors="replace"))
    counted = sum(per_library.values())
    for label, size in sorted(per_library.items(), key=lambda kv: -kv[1]):
        print(f"{args.name}: {size:>10,} bytes {100 * size / counted:5.1f} %  {label}")
    print(f"{args.name}: {counted:>10,} bytes in all (the file adds headers and alignment)")

    if args.exe is not None:
        size = args.exe.stat().st_size
        print(f"{args.name}: {args.exe.name} is {size:,} bytes")
        if args.limit is not None and size > args.limit:
            print(f"{args.name}: FAILED: {args.exe.name} is {size:,} bytes, above the limit of "
                  f"{args.limit:,} bytes; the lines above say which library grew", file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
