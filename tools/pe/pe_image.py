"""Reading Windows programs and DLLs (PE32 and PE32+ images) as the loader sees them: headers,
sections, the import, delay-import and export directories, and the COFF symbol table that an
unstripped mingw-w64 program keeps. Every read is bounds-checked; a malformed image raises
PeError naming what was wrong."""

import struct
from dataclasses import dataclass, field

DIR_EXPORT = 0
DIR_IMPORT = 1
DIR_DELAY_IMPORT = 13
DELAY_DESCRIPTOR_SIZE = 32
IMPORT_DESCRIPTOR_SIZE = 20

SECTION_EXECUTE = 0x20000000
SECTION_WRITE = 0x80000000

MACHINE_I386 = 0x14C
MACHINE_AMD64 = 0x8664


class PeError(Exception):
    pass


@dataclass
class Section:
    name: str
    rva: int
    virtual_size: int
    raw_offset: int
    raw_size: int
    flags: int

    def holds(self, rva, length=1):
        return self.rva <= rva and rva + length <= self.rva + max(self.virtual_size, self.raw_size)

    @property
    def executable(self):
        return bool(self.flags & SECTION_EXECUTE)

    @property
    def writable(self):
        return bool(self.flags & SECTION_WRITE)


@dataclass
class ImportEntry:
    slot_rva: int          # where the loader (or the late binder) writes the function's address
    name: str | None       # None when imported by ordinal
    ordinal: int | None
    initial: int = 0       # the slot's value as linked


@dataclass
class ImportedDll:
    dll: str
    entries: list = field(default_factory=list)
    late: bool = False     # from the delay-import directory
    module_rva: int = 0    # delay imports: where the module handle is kept
    attributes: int = 0    # delay imports: 1 when the descriptor's fields are RVAs


@dataclass
class Symbol:
    name: str
    section: int           # 1-based section number; 0 undefined, -1 absolute, -2 debug
    value: int

    @property
    def absolute(self):
        return self.section == -1


@dataclass
class Exports:
    dll: str
    names: set
    ordinal_base: int
    function_rvas: list

    def has_ordinal(self, ordinal):
        index = ordinal - self.ordinal_base
        return 0 <= index < len(self.function_rvas) and self.function_rvas[index] != 0


class PeImage:
    def __init__(self, data, path="<image>"):
        self.data = data
        self.path = path
        self._parse()

    @classmethod
    def read(cls, path):
        with open(path, "rb") as f:
            return cls(f.read(), str(path))

    # --- raw reads -----------------------------------------------------------------------------

    def _unpack(self, fmt, offset):
        size = struct.calcsize(fmt)
        if offset < 0 or offset + size > len(self.data):
            raise PeError(f"{self.path}: read of {size} bytes at file offset {offset:#x} is "
                          "outside the file")
        return struct.unpack_from(fmt, self.data, offset)

    def _parse(self):
        if self.data[:2] != b"MZ":
            raise PeError(f"{self.path}: no MZ header")
        (pe_offset,) = self._unpack("<I", 0x3C)
        if self._unpack("<4s", pe_offset)[0] != b"PE\0\0":
            raise PeError(f"{self.path}: no PE signature")
        (self.machine, section_count, _, self.symbol_table_offset, self.symbol_count,
         optional_size, self.characteristics) = self._unpack("<HHIIIHH", pe_offset + 4)
        optional = pe_offset + 24
        (magic,) = self._unpack("<H", optional)
        if magic == 0x10B:
            self.is32 = True
            (self.image_base,) = self._unpack("<I", optional + 28)
            directories_at = optional + 96
        elif magic == 0x20B:
            self.is32 = False
            (self.image_base,) = self._unpack("<Q", optional + 24)
            directories_at = optional + 112
        else:
            raise PeError(f"{self.path}: unknown optional header magic {magic:#x}")
        (self.size_of_image,) = self._unpack("<I", optional + 56)
        (directory_count,) = self._unpack("<I", directories_at - 4)
        self.directories_offset = directories_at
        self.directories = [self._unpack("<II", directories_at + 8 * i)
                            for i in range(min(directory_count, 16))]
        self.pointer_size = 4 if self.is32 else 8

        self._strings = b""
        if self.symbol_table_offset and self.symbol_count:
            strings_at = self.symbol_table_offset + 18 * self.symbol_count
            (strings_size,) = self._unpack("<I", strings_at)
            self._strings = self.data[strings_at:strings_at + strings_size]

        self.sections = []
        table = optional + optional_size
        for i in range(section_count):
            raw_name, vsize, rva, raw_size, raw_offset = self._unpack("<8sIIII", table + 40 * i)
            (flags,) = self._unpack("<I", table + 40 * i + 36)
            name = raw_name.rstrip(b"\0").decode("latin-1")
            if name.startswith("/") and name[1:].isdigit():
                name = self._string_at(int(name[1:]))
            self.sections.append(Section(name, rva, vsize, raw_offset, raw_size, flags))

    def _string_at(self, offset):
        end = self._strings.find(b"\0", offset)
        return self._strings[offset:end if end >= 0 else len(self._strings)].decode("latin-1")

    def section_of(self, rva, length=1):
        for s in self.sections:
            if s.holds(rva, length):
                return s
        return None

    def in_image(self, rva, length=1):
        return self.section_of(rva, length) is not None

    def _offset(self, rva, length):
        s = self.section_of(rva, length)
        if s is None:
            raise PeError(f"{self.path}: RVA {rva:#x} is in no section")
        delta = rva - s.rva
        if delta + length > s.raw_size:
            return None  # in the section's zero-filled tail
        return s.raw_offset + delta

    def read_bytes(self, rva, length):
        offset = self._offset(rva, length)
        if offset is None:
            return bytes(length)
        if offset + length > len(self.data):
            raise PeError(f"{self.path}: RVA {rva:#x} lies beyond the end of the file")
        return self.data[offset:offset + length]

    def u16(self, rva):
        return struct.unpack("<H", self.read_bytes(rva, 2))[0]

    def u32(self, rva):
        return struct.unpack("<I", self.read_bytes(rva, 4))[0]

    def pointer(self, rva):
        return struct.unpack("<I" if self.is32 else "<Q", self.read_bytes(rva, self.pointer_size))[0]

    def cstring(self, rva, limit=4096):
        s = self.section_of(rva)
        if s is None:
            raise PeError(f"{self.path}: string at RVA {rva:#x} is in no section")
        available = min(limit, s.rva + max(s.virtual_size, s.raw_size) - rva)
        raw = self.read_bytes(rva, available)
        end = raw.find(b"\0")
        if end < 0:
            raise PeError(f"{self.path}: string at RVA {rva:#x} has no end")
        return raw[:end].decode("latin-1")

    def directory(self, index):
        return self.directories[index] if index < len(self.directories) else (0, 0)

    # --- directories ---------------------------------------------------------------------------

    def _thunk_entry(self, table_rva, index):
        """An import name table entry: (name, ordinal)."""
        value = self.pointer(table_rva + index * self.pointer_size)
        ordinal_flag = 1 << (self.pointer_size * 8 - 1)
        if value == 0:
            return None
        if value & ordinal_flag:
            return (None, value & 0xFFFF)
        name_rva = value & 0x7FFFFFFF
        if not self.in_image(name_rva, 3):
            raise PeError(f"{self.path}: import name at RVA {name_rva:#x} is outside the image")
        return (self.cstring(name_rva + 2), None)

    def _entries(self, name_table, address_table):
        """One DLL's imports: each name table entry up to its null, with its address slot."""
        entries = []
        for j in range(100000):
            entry = self._thunk_entry(name_table, j)
            if entry is None:
                break
            slot = address_table + j * self.pointer_size
            entries.append(ImportEntry(slot, entry[0], entry[1], self.pointer(slot)))
        return entries

    def imports(self):
        """The import directory: the DLLs the loader binds before the program runs."""
        rva, size = self.directory(DIR_IMPORT)
        result = []
        if not rva:
            return result
        for i in range(100000):
            at = rva + i * IMPORT_DESCRIPTOR_SIZE
            lookup, _, _, name_rva, iat = struct.unpack("<IIIII", self.read_bytes(at, 20))
            if name_rva == 0 and iat == 0:
                break
            dll = ImportedDll(self.cstring(name_rva))
            dll.entries = self._entries(lookup or iat, iat)
            result.append(dll)
        return result

    def delay_imports(self):
        """The delay-import directory: the DLLs bound on the first call of a function."""
        rva, size = self.directory(DIR_DELAY_IMPORT)
        result = []
        if not rva:
            return result
        for i in range(100000):
            at = rva + i * DELAY_DESCRIPTOR_SIZE
            (attributes, name_rva, module_rva, iat, lookup, _, _, _) = struct.unpack(
                "<8I", self.read_bytes(at, DELAY_DESCRIPTOR_SIZE))
            if name_rva == 0:
                break
            if attributes != 1:
                raise PeError(f"{self.path}: delay-import descriptor {i} holds addresses, not RVAs")
            dll = ImportedDll(self.cstring(name_rva), late=True, module_rva=module_rva,
                              attributes=attributes)
            dll.entries = self._entries(lookup, iat)
            result.append(dll)
        return result

    def exports(self):
        rva, size = self.directory(DIR_EXPORT)
        if not rva:
            return Exports("", set(), 0, [])
        (_, _, _, _, name_rva, base, function_count, name_count, functions, names,
         _) = struct.unpack("<IIHHIIIIIII", self.read_bytes(rva, 40))
        function_rvas = [self.u32(functions + 4 * i) for i in range(function_count)]
        exported = {self.cstring(self.u32(names + 4 * i)) for i in range(name_count)}
        return Exports(self.cstring(name_rva) if name_rva else "", exported, base, function_rvas)

    # --- symbols -------------------------------------------------------------------------------

    def symbols(self):
        """The COFF symbol table (empty for a stripped image)."""
        result = []
        i = 0
        while i < self.symbol_count:
            at = self.symbol_table_offset + 18 * i
            raw_name, value, section, _, _, aux = self._unpack("<8sIhHBB", at)
            if raw_name[:4] == b"\0\0\0\0":
                name = self._string_at(struct.unpack("<I", raw_name[4:])[0])
            else:
                name = raw_name.rstrip(b"\0").decode("latin-1")
            result.append(Symbol(name, section, value))
            i += 1 + aux
        return result

    def symbol_rva(self, symbol):
        """A section-defined symbol's RVA (its value is its offset in the section)."""
        if symbol.section <= 0 or symbol.section > len(self.sections):
            return None
        return self.sections[symbol.section - 1].rva + symbol.value

    def symbol_rvas(self):
        return {s.name: self.symbol_rva(s) for s in self.symbols() if s.section > 0}

    # --- writing -------------------------------------------------------------------------------

    def set_data_directory(self, path, index, rva, size):
        if index >= len(self.directories):
            raise PeError(f"{self.path}: no data directory {index}")
        with open(path, "r+b") as f:
            f.seek(self.directories_offset + 8 * index)
            f.write(struct.pack("<II", rva, size))
