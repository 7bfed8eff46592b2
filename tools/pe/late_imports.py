#!/usr/bin/env python3
"""Late-bound imports for the Windows programs: the program's own delay-import tables.

A program that Windows starts elevated from a Downloads folder must not import a DLL that Windows
would look for first in the program's own folder (every DLL that is not a KnownDLL). Such DLLs are
bound late instead: the first call of each function loads its DLL from the system folder by full
path and looks the function up (platform/win32/late_imports.cpp).

GNU dlltool's delay-import libraries cannot serve here: for i686, GNU ld drops the code section of
every member whose call thunk no object names, although the member's import slot points into it,
so the slot and the thunk come out of the link as 0 and the first call jumps there. This script
writes the tables itself, as ordinary sections that ld keeps whenever something uses them:

  generate  writes, for one DLL, an assembly file that defines for each function the DLL's import
            library names (from nm) what the import library would define, "__imp_<name>" (the
            slot code calls through) and "<name>" (a jump through the slot), plus a standard
            delay-import descriptor of its own (IMAGE_DELAYLOAD_DESCRIPTOR, RVA form) naming the
            DLL, the function and the slot. The slot starts at a stub that hands the descriptor
            and the slot to lwp_resolve_late_import. One descriptor per function lets the link
            drop every function the program does not call (--gc-sections); the descriptors of
            one link sort together between two markers into one null-terminated array.
  markers   writes the assembly of the array's start and end markers (linked once per program).
  fill      points the linked program's delay-import directory (data directory 13) at that
            array, so the stripped program lists its late-bound imports as PE tools expect.
"""

import argparse
import re
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import pe_image  # noqa: E402

# Section name stems. The linker sorts ".rdata$*" input sections by name, so every descriptor
# (".rdata$lwpdl_d_...") lands between the start marker (".rdata$lwpdl_c") and the terminator
# (".rdata$lwpdl_e").
DESCRIPTOR_START = "lwp_late_imports_start"
DESCRIPTOR_END = "lwp_late_imports_end"


class Arch:
    def __init__(self, name):
        if name not in ("i686", "x86_64"):
            raise SystemExit(f"late_imports: unknown arch {name}")
        self.name = name
        self.is32 = name == "i686"
        # i686 C symbols carry a leading underscore; x86_64 ones do not.
        self.prefix = "_" if self.is32 else ""
        self.pointer = ".long" if self.is32 else ".quad"
        self.align = 2 if self.is32 else 3

    def c_symbol(self, name):
        return self.prefix + name


def import_functions(nm_output):
    """The functions an import library imports: each has a call thunk ("T name") and an import
    slot ("I __imp_name"). Data imports have a slot only and stay with the import library; the
    library's own code (libgdiplus.a has some) has no slot."""
    thunks, slots = set(), set()
    for line in nm_output.splitlines():
        parts = line.split()
        if len(parts) != 3:
            continue
        _, kind, name = parts
        if kind == "T":
            thunks.add(name)
        elif kind == "I" and name.startswith("__imp_"):
            slots.add(name[len("__imp_"):])
    return sorted(thunks & slots)


def export_name(symbol, arch):
    """The name the DLL exports for an import library's symbol: i686 symbols are decorated
    ("_Name@8" for stdcall, "_Name" for cdecl), x86_64 ones are the plain name."""
    if arch.is32:
        if not symbol.startswith("_"):
            raise SystemExit(f"late_imports: undecorated i686 import symbol {symbol}")
        symbol = re.sub(r"@\d+$", "", symbol[1:])
    return symbol


def _identifier(text):
    return re.sub(r"[^A-Za-z0-9_]", "_", text)


def generate(dll, symbols, arch):
    """The assembly of one DLL's late-bound imports."""
    base = _identifier(dll.lower().removesuffix(".dll"))
    resolver = arch.c_symbol("lwp_resolve_late_import")
    out = [
        f"# Late-bound imports of {dll}, written by tools/pe/late_imports.py.",
        f'\t.section .rdata$lwpdl_n_{base},"dr"',
        f"lwpdl_name_{base}:",
        f'\t.asciz "{dll.lower()}"',
        f'\t.section .data$lwpdl_m_{base},"dw"',
        f"\t.p2align {arch.align}",
        f"lwpdl_module_{base}:",
        f"\t{arch.pointer} 0",
    ]
    for index, symbol in enumerate(symbols):
        name = export_name(symbol, arch)
        tag = f"{base}_{index}"
        slot = f"__imp_{symbol}"
        stub = f"lwpdl_load_{tag}"
        descriptor = f"lwpdl_desc_{tag}"
        out += [
            f"# {name}",
            f'\t.section .text$lwpdl_{tag},"xr"',
            f"\t.globl {symbol}",
            f"{symbol}:",
            f"\tjmp *{slot}" if arch.is32 else f"\tjmp *{slot}(%rip)",
        ]
        if arch.is32:
            # The arguments stay on the stack where the caller put them; ecx and edx, which a
            # fastcall or thiscall caller could pass values in, are kept as well.
            out += [
                f"{stub}:",
                "\tpush %ecx",
                "\tpush %edx",
                f"\tpush ${slot}",
                f"\tpush ${descriptor}",
                f"\tcall {resolver}",
                "\tadd $8, %esp",
                "\tpop %edx",
                "\tpop %ecx",
                "\tjmp *%eax",
            ]
        else:
            # The four argument registers and their vector twins hold the caller's arguments.
            # The stub is entered by a jump from the call, so rsp is 8 past a 16-byte boundary;
            # four pushes and 0x68 bytes make it aligned for the call, with 0x20 bytes of shadow
            # space below the saved vector registers.
            out += [
                f"{stub}:",
                "\tpush %rcx",
                "\tpush %rdx",
                "\tpush %r8",
                "\tpush %r9",
                "\tsub $0x68, %rsp",
                "\tmovdqa %xmm0, 0x20(%rsp)",
                "\tmovdqa %xmm1, 0x30(%rsp)",
                "\tmovdqa %xmm2, 0x40(%rsp)",
                "\tmovdqa %xmm3, 0x50(%rsp)",
                f"\tlea {descriptor}(%rip), %rcx",
                f"\tlea {slot}(%rip), %rdx",
                f"\tcall {resolver}",
                "\tmovdqa 0x20(%rsp), %xmm0",
                "\tmovdqa 0x30(%rsp), %xmm1",
                "\tmovdqa 0x40(%rsp), %xmm2",
                "\tmovdqa 0x50(%rsp), %xmm3",
                "\tadd $0x68, %rsp",
                "\tpop %r9",
                "\tpop %r8",
                "\tpop %rdx",
                "\tpop %rcx",
                "\tjmp *%rax",
            ]
        out += [
            # The slot is the whole import address table of this descriptor: one entry and the
            # terminating null.
            f'\t.section .data$lwpdl_s_{tag},"dw"',
            f"\t.p2align {arch.align}",
            f"\t.globl {slot}",
            f"{slot}:",
            f"\t{arch.pointer} {stub}",
            f"\t{arch.pointer} 0",
            # The import name table: the RVA of the hint and name, then the terminating null.
            f'\t.section .rdata$lwpdl_i_{tag},"dr"',
            f"\t.p2align {arch.align}",
            f"lwpdl_int_{tag}:",
            f"\t.rva lwpdl_hint_{tag}",
            *([] if arch.is32 else ["\t.long 0"]),
            f"\t{arch.pointer} 0",
            f"lwpdl_hint_{tag}:",
            "\t.short 0",
            f'\t.asciz "{name}"',
            # IMAGE_DELAYLOAD_DESCRIPTOR: attributes (1: the fields are RVAs), the DLL's name,
            # its module handle, the import address and name tables, no bound or unload table,
            # no time stamp.
            f'\t.section .rdata$lwpdl_d_{tag},"dr"',
            "\t.p2align 2",
            f"{descriptor}:",
            "\t.long 1",
            f"\t.rva lwpdl_name_{base}",
            f"\t.rva lwpdl_module_{base}",
            f"\t.rva {slot}",
            f"\t.rva lwpdl_int_{tag}",
            "\t.long 0, 0, 0",
        ]
    return "\n".join(out) + "\n"


def markers(arch):
    """The start and the terminating null of the program's descriptor array. The start marker
    names the end, so keeping the start (the linker is told to) keeps both. Both are as large as
    a descriptor, so whatever alignment the assembler gives these sections (16 bytes on x86_64),
    the array runs on without a gap."""
    start, end = arch.c_symbol(DESCRIPTOR_START), arch.c_symbol(DESCRIPTOR_END)
    return "\n".join([
        "# The delay-import descriptor array's bounds, written by tools/pe/late_imports.py.",
        '\t.section .rdata$lwpdl_c,"dr"',
        "\t.p2align 2",
        f"\t.globl {start}",
        f"{start}:",
        f"\t.rva {end}",
        "\t.long 0, 0, 0, 0, 0, 0, 0",
        '\t.section .rdata$lwpdl_e,"dr"',
        "\t.p2align 2",
        f"\t.globl {end}",
        f"{end}:",
        "\t.long 0, 0, 0, 0, 0, 0, 0, 0",
    ]) + "\n"


def fill(exe_path):
    """Points data directory 13 of a linked program at its descriptor array."""
    image = pe_image.PeImage.read(exe_path)
    symbols = image.symbol_rvas()
    prefix = "_" if image.is32 else ""
    start, end = symbols.get(prefix + DESCRIPTOR_START), symbols.get(prefix + DESCRIPTOR_END)
    if start is None or end is None:
        raise SystemExit(f"late_imports: {exe_path} has no descriptor array markers")
    first = start + pe_image.DELAY_DESCRIPTOR_SIZE
    size = end + pe_image.DELAY_DESCRIPTOR_SIZE - first
    if size < pe_image.DELAY_DESCRIPTOR_SIZE or (end - first) % pe_image.DELAY_DESCRIPTOR_SIZE:
        raise SystemExit(f"late_imports: {exe_path}: the descriptors are not one array "
                         f"({first:#x}..{end:#x})")
    image.set_data_directory(exe_path, pe_image.DIR_DELAY_IMPORT, first, size)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    sub = parser.add_subparsers(dest="command", required=True)
    g = sub.add_parser("generate")
    g.add_argument("--arch", required=True)
    g.add_argument("--dll", required=True)
    g.add_argument("--nm-output", required=True, help="file holding nm -g --defined-only of "
                   "the DLL's import library")
    g.add_argument("--out", required=True)
    m = sub.add_parser("markers")
    m.add_argument("--arch", required=True)
    m.add_argument("--out", required=True)
    f = sub.add_parser("fill")
    f.add_argument("exe")
    args = parser.parse_args()

    if args.command == "generate":
        arch = Arch(args.arch)
        symbols = import_functions(Path(args.nm_output).read_text())
        if not symbols:
            raise SystemExit(f"late_imports: the import library of {args.dll} imports nothing")
        text = generate(args.dll, symbols, arch)
    elif args.command == "markers":
        text = markers(Arch(args.arch))
    else:
        fill(args.exe)
        return
    out = Path(args.out)
    if not out.exists() or out.read_text() != text:
        out.write_text(text)


if __name__ == "__main__":
    main()
