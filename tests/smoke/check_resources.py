#!/usr/bin/env python3
"""Reads the resource tree of a Windows program and checks what the program must carry:
the skin archive, icon group 10, the version block and the manifest, with their languages.

    check_resources.py program.exe [skin.zip]

Prints what it found; exits 1 with the reasons when anything is off."""
import re
from xml.etree import ElementTree
import struct
import sys
import zipfile
import io

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
ZH_CN, EN_US = 2052, 1033


def sections(pe):
    pe_off = struct.unpack_from("<I", pe, 0x3C)[0]
    if pe[pe_off:pe_off + 4] != b"PE\0\0":
        raise ValueError("not a PE file")
    count = struct.unpack_from("<H", pe, pe_off + 6)[0]
    opt_size = struct.unpack_from("<H", pe, pe_off + 20)[0]
    opt = pe_off + 24
    magic = struct.unpack_from("<H", pe, opt)[0]
    dirs = opt + (96 if magic == 0x10B else 112)
    rsrc_rva, rsrc_size = struct.unpack_from("<II", pe, dirs + 2 * 8)
    table = opt + opt_size
    secs = []
    for i in range(count):
        _, vsize, va, rawsize, rawptr = struct.unpack_from("<8sIIII", pe, table + 40 * i)
        secs.append((va, max(vsize, rawsize), rawptr))
    return rsrc_rva, rsrc_size, secs


def rva_to_offset(secs, rva):
    for va, size, raw in secs:
        if va <= rva < va + size:
            return raw + rva - va
    raise ValueError("RVA %#x is in no section" % rva)


def resources(path):
    """Yields (type, name, language, bytes); type and name are ints or strings."""
    pe = open(path, "rb").read()
    rsrc_rva, _, secs = sections(pe)
    if rsrc_rva == 0:
        return
    base = rva_to_offset(secs, rsrc_rva)

    def name_of(entry_name):
        if entry_name & 0x80000000:
            off = base + (entry_name & 0x7FFFFFFF)
            n = struct.unpack_from("<H", pe, off)[0]
            return pe[off + 2:off + 2 + 2 * n].decode("utf-16-le")
        return entry_name

    def entries(dir_off):
        named, ids = struct.unpack_from("<HH", pe, base + dir_off + 12)
        for i in range(named + ids):
            name, target = struct.unpack_from("<II", pe, base + dir_off + 16 + 8 * i)
            yield name_of(name), target

    for rtype, t in entries(0):
        for rname, n in entries(t & 0x7FFFFFFF):
            for lang, leaf in entries(n & 0x7FFFFFFF):
                data_rva, size = struct.unpack_from("<II", pe, base + leaf)
                off = rva_to_offset(secs, data_rva)
                yield rtype, rname, lang, pe[off:off + size]


def check(path, skin_zip=None):
    problems = []
    found = list(resources(path))
    table = {(t, n): (lang, data) for t, n, lang, data in found}
    for t, n, lang, data in found:
        print("resource type=%r name=%r lang=%d size=%d" % (t, n, lang, len(data)))
        expected = EN_US if t == RT_MANIFEST else ZH_CN
        if lang != expected:
            problems.append("type %r name %r has language %d, not %d" % (t, n, lang, expected))

    if ("ZIPRES", "IDR_ZIPRES") not in table:
        problems.append("no ZIPRES/IDR_ZIPRES")
    else:
        data = table[("ZIPRES", "IDR_ZIPRES")][1]
        try:
            names = zipfile.ZipFile(io.BytesIO(data)).namelist()
            if "main.xml" not in names:
                problems.append("the skin archive has no main.xml")
        except zipfile.BadZipFile:
            problems.append("ZIPRES/IDR_ZIPRES is not a ZIP archive")
        if skin_zip and open(skin_zip, "rb").read() != data:
            problems.append("ZIPRES/IDR_ZIPRES differs from %s" % skin_zip)

    if (RT_GROUP_ICON, 10) not in table:
        problems.append("no icon group 10")
    else:
        group = table[(RT_GROUP_ICON, 10)][1]
        _, kind, count = struct.unpack_from("<HHH", group, 0)
        for i in range(count):
            w, h, _, _, _, _, _, icon_id = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
            if (RT_ICON, icon_id) not in table:
                problems.append("icon group 10 names icon %d, which is missing" % icon_id)
        if kind != 1 or count == 0:
            problems.append("icon group 10 is empty or not an icon group")

    if (RT_VERSION, 1) not in table:
        problems.append("no version block")
    else:
        block = table[(RT_VERSION, 1)][1]
        fixed = block.find(struct.pack("<I", 0xFEEF04BD))
        if fixed < 0:
            problems.append("the version block has no fixed file information")
        else:
            fv_ms, fv_ls, pv_ms, pv_ls = struct.unpack_from("<IIII", block, fixed + 8)
            if (fv_ms, fv_ls, pv_ms, pv_ls) != (0x10000, 0, 0x10000, 0):
                problems.append("file or product version is not 1.0.0.0")
        text = block.decode("utf-16-le", errors="replace")
        for key in ("FileDescription", "ProductName"):
            at = text.find(key)
            value = text[at + len(key):].lstrip("\0").split("\0", 1)[0] if at >= 0 else None
            if value != "WINPE安装程序":
                problems.append("%s is %r" % (key, value))
        if "080404b0" not in text:
            problems.append("the version strings are not in the 080404b0 block")

    if (RT_MANIFEST, 1) not in table:
        problems.append("no manifest")
    else:
        manifest = table[(RT_MANIFEST, 1)][1].decode("utf-8")
        for needle in ('level="requireAdministrator"', 'uiAccess="false"',
                       'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"'):
            if needle not in " ".join(manifest.split()):
                problems.append("the manifest lacks %s" % needle)
        # Aware of the system DPI: otherwise Windows stretches the windows' bitmaps on screens
        # above 100 % and every text blurs. The names are matched with their namespaces, as
        # Windows reads them.
        asmv3 = "{urn:schemas-microsoft-com:asm.v3}"
        settings = "{http://schemas.microsoft.com/SMI/2005/WindowsSettings}"
        try:
            root = ElementTree.fromstring(manifest.encode("utf-8"))
            aware = root.find("%sapplication/%swindowsSettings/%sdpiAware" % (asmv3, asmv3, settings))
            if aware is None or (aware.text or "").strip().lower() != "true":
                problems.append("the manifest does not declare <dpiAware>true</dpiAware>")
        except ElementTree.ParseError as e:
            problems.append("the manifest is not well-formed XML: %s" % e)
        # The program's own identity names the architecture the exe is built for.
        pe = open(path, "rb").read()
        machine = struct.unpack_from("<H", pe, struct.unpack_from("<I", pe, 0x3C)[0] + 4)[0]
        arch = {0x14C: "x86", 0x8664: "amd64"}.get(machine, "machine %#x" % machine)
        identity = re.search(r"<assemblyIdentity[^>]*>", manifest)
        if not identity or 'processorArchitecture="%s"' % arch not in identity.group(0):
            problems.append("the manifest's identity does not name %s" % arch)
    return problems


if __name__ == "__main__":
    problems = check(sys.argv[1], sys.argv[2] if len(sys.argv) > 2 else None)
    for p in problems:
        print("check_resources: " + p, file=sys.stderr)
    sys.exit(1 if problems else 0)
