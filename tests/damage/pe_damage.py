"""Damaged copies of a 32-bit library file, by class.

Each damage is a (class, description, where, bytes) record; `where` says
what part of the file was hit (headers, section table, export data,
relocation data, code or constants, ...). Every class comes in two
variants: the file as damaged (its CheckSum no longer matches), and the
same with the CheckSum recomputed, so that only the loader's own checks
stand between the damage and the host.

Classes:
  truncate   the file cut short: at every structure boundary and its
             neighbours, and at random lengths
  header     DOS, file and optional header fields and the data directories
             set to edge values
  section    section table fields set to edge values
  export     the export directory and its three tables set to edge values
  reloc      relocation block headers and entries set to edge values
  byte       single bytes changed: every byte of the headers, and random
             bytes everywhere else

checksum_preserving() gives the damages that the CheckSum cannot see (a
zero word set to FFFF, two adjacent words swapped), one file for each.

Also used by the command-line tests to make damaged libraries on purpose
(checksum, file_offset, symbol_rva, patched).
"""

import random
import struct

CLASSES = ["truncate", "header", "section", "export", "reloc", "byte"]

# Offsets the loader reads (PE format); the fields' own offsets are in the
# tables below (FILE_AT and the like name them).
E_LFANEW = 0x3C
FILE_HEADER = 4           # after the signature
FILE_HEADER_BYTES = 20
OPTIONAL_HEADER = 24      # after the signature and the file header
DIRECTORIES = 96          # the data directories, within the optional header
DIRECTORY_BYTES = 8       # RVA and size
SECTION_BYTES = 40
SYMBOL_BYTES = 18
DIRECTORY_NAMES = ["export", "import", "resource", "exception", "security", "basereloc", "debug",
                   "architecture", "globalptr", "tls", "load_config", "bound_import", "iat",
                   "delay_import", "clr", "reserved"]

FILE_HEADER_FIELDS = [("Machine", 0, 2), ("NumberOfSections", 2, 2), ("TimeDateStamp", 4, 4),
                      ("PointerToSymbolTable", 8, 4), ("NumberOfSymbols", 12, 4),
                      ("SizeOfOptionalHeader", 16, 2), ("Characteristics", 18, 2)]
OPTIONAL_FIELDS = [("Magic", 0, 2), ("SizeOfCode", 4, 4), ("AddressOfEntryPoint", 16, 4), ("BaseOfCode", 20, 4),
                   ("ImageBase", 28, 4), ("SectionAlignment", 32, 4), ("FileAlignment", 36, 4),
                   ("SizeOfImage", 56, 4), ("SizeOfHeaders", 60, 4), ("CheckSum", 64, 4), ("Subsystem", 68, 2),
                   ("DllCharacteristics", 70, 2), ("NumberOfRvaAndSizes", 92, 4)]
SECTION_FIELDS = [("Name", 0, 4), ("VirtualSize", 8, 4), ("VirtualAddress", 12, 4), ("SizeOfRawData", 16, 4),
                  ("PointerToRawData", 20, 4), ("Characteristics", 36, 4)]
EXPORT_FIELDS = [("Characteristics", 0, 4), ("Name", 12, 4), ("Base", 16, 4), ("NumberOfFunctions", 20, 4),
                 ("NumberOfNames", 24, 4), ("AddressOfFunctions", 28, 4), ("AddressOfNames", 32, 4),
                 ("AddressOfNameOrdinals", 36, 4)]


def offsets(fields):
    """A table of fields as {name: offset}."""
    return {name: offset for name, offset, _ in fields}


FILE_AT, OPTIONAL_AT, SECTION_AT, EXPORT_AT = (offsets(t) for t in (FILE_HEADER_FIELDS, OPTIONAL_FIELDS,
                                                                    SECTION_FIELDS, EXPORT_FIELDS))


def u16(data, at):
    return struct.unpack_from("<H", data, at)[0]


def u32(data, at):
    return struct.unpack_from("<I", data, at)[0]


def checksum_offset(data):
    """Where the loader finds the CheckSum of `data`, or None if it lies outside."""
    if len(data) < E_LFANEW + 4:
        return None
    at = u32(data, E_LFANEW) + OPTIONAL_HEADER + OPTIONAL_AT["CheckSum"]
    return at if at + 4 <= len(data) else None


def checksum(data, offset):
    """The PE image checksum, as host/pe_image.cpp computes it: 16-bit words
    with end-around carry, the 4 bytes at `offset` counted as zero, plus the
    length."""
    buf = bytearray(data)
    if offset is not None:
        buf[offset:offset + 4] = b"\0" * len(buf[offset:offset + 4])
    if len(buf) % 2:
        buf.append(0)
    total = 0
    for (word,) in struct.iter_unpack("<H", bytes(buf)):
        total += word
        total = (total & 0xFFFF) + (total >> 16)
    return (total + len(data)) & 0xFFFFFFFF


def checksum_matches(data):
    offset = checksum_offset(data)
    if offset is None:
        return False
    stored = u32(data, offset)
    return stored == 0 or stored == checksum(data, offset)


def with_checksum(data):
    """`data` with its CheckSum field set to match, or None if it has none."""
    offset = checksum_offset(data)
    if offset is None:
        return None
    out = bytearray(data)
    struct.pack_into("<I", out, offset, checksum(data, offset))
    return bytes(out)


class Layout:
    """Where things lie in an undamaged library file."""

    def __init__(self, data):
        self.data = data
        self.pe = u32(data, E_LFANEW)
        self.file_header = self.pe + FILE_HEADER
        self.optional = self.pe + OPTIONAL_HEADER
        count = u16(data, self.file_header + FILE_AT["NumberOfSections"])
        self.table = self.optional + u16(data, self.file_header + FILE_AT["SizeOfOptionalHeader"])
        self.headers_size = u32(data, self.optional + OPTIONAL_AT["SizeOfHeaders"])
        self.image_base = u32(data, self.optional + OPTIONAL_AT["ImageBase"])
        self.sections = []
        for i in range(count):
            at = self.table + SECTION_BYTES * i
            name = data[at:at + 8].rstrip(b"\0").decode("ascii", "replace")
            vsize, rva, raw_size, raw_ptr = struct.unpack_from("<IIII", data, at + SECTION_AT["VirtualSize"])
            chars = u32(data, at + SECTION_AT["Characteristics"])
            self.sections.append(dict(name=name, header=at, rva=rva, vsize=vsize or raw_size,
                                      raw_size=raw_size, raw_ptr=raw_ptr, characteristics=chars))
        self.directories = []
        for i in range(u32(data, self.optional + OPTIONAL_AT["NumberOfRvaAndSizes"])):
            rva, size = struct.unpack_from("<II", data, self.directory(i))
            self.directories.append((rva, size))
        self.symbols_at = u32(data, self.file_header + FILE_AT["PointerToSymbolTable"])
        self.symbol_count = u32(data, self.file_header + FILE_AT["NumberOfSymbols"])

    def directory(self, index):
        """The file offset of data directory `index` (its RVA; its size follows)."""
        return self.optional + DIRECTORIES + DIRECTORY_BYTES * index

    def file_offset(self, rva):
        for s in self.sections:
            if s["rva"] <= rva < s["rva"] + min(s["raw_size"], s["vsize"]):
                return s["raw_ptr"] + rva - s["rva"]
        return None

    def region(self, offset):
        """What the byte at file offset `offset` belongs to."""
        if offset < self.file_header + FILE_HEADER_BYTES:
            return "headers"
        if offset < self.table:
            return "optional header"
        if offset < self.table + SECTION_BYTES * len(self.sections):
            return "section table"
        if offset < self.headers_size:
            return "header padding"
        for s in self.sections:
            if s["raw_ptr"] <= offset < s["raw_ptr"] + s["raw_size"]:
                if offset >= s["raw_ptr"] + s["vsize"]:
                    return "section padding"
                return {".text": "code", ".rdata": "constants", ".data": "constants",
                        ".edata": "export data", ".reloc": "relocation data",
                        ".rsrc": "resources"}.get(s["name"], s["name"])
        return "after the sections (symbols)"

    def symbol_rva(self, name):
        """The RVA of the COFF symbol `name` (the library keeps its symbol
        table), or None."""
        strings = self.symbols_at + SYMBOL_BYTES * self.symbol_count
        i = 0
        while i < self.symbol_count:
            at = self.symbols_at + SYMBOL_BYTES * i
            raw = self.data[at:at + 8]
            if raw[:4] == b"\0\0\0\0":
                start = strings + u32(raw, 4)
                end = self.data.index(b"\0", start)
                symbol = self.data[start:end].decode("ascii", "replace")
            else:
                symbol = raw.rstrip(b"\0").decode("ascii", "replace")
            value, section = struct.unpack_from("<Ih", self.data, at + 8)
            if symbol == name and section >= 1:
                return self.sections[section - 1]["rva"] + value
            i += 1 + self.data[at + 17]
        return None

    def relocation_targets(self):
        """RVAs of the words the base relocations move."""
        rva, size = self.directories[5]
        base, pos, targets = self.file_offset(rva), 0, []
        while base is not None and pos + 8 <= size:
            page, block = struct.unpack_from("<II", self.data, base + pos)
            for e in range(8, block, 2):
                entry = u16(self.data, base + pos + e)
                if entry >> 12 == 3:
                    targets.append(page + (entry & 0xFFF))
            if block < 8:
                break
            pos += block
        return targets

    # --- Fields of the structures, as (name, file offset, width, where) -------

    def header_fields(self):
        yield "e_magic", 0, 2, "headers"
        yield "e_lfanew", E_LFANEW, 4, "headers"
        yield "Signature", self.pe, 4, "headers"
        for name, off, width in FILE_HEADER_FIELDS:
            yield name, self.file_header + off, width, "headers"
        for name, off, width in OPTIONAL_FIELDS:
            yield name, self.optional + off, width, "optional header"
        for i, _ in enumerate(self.directories):
            yield DIRECTORY_NAMES[i] + " directory RVA", self.directory(i), 4, "optional header"
            yield DIRECTORY_NAMES[i] + " directory size", self.directory(i) + 4, 4, "optional header"

    def section_fields(self):
        for s in self.sections:
            for name, off, width in SECTION_FIELDS:
                yield "%s %s" % (s["name"], name), s["header"] + off, width, "section table"

    def export_fields(self):
        rva = self.directories[0][0]
        base = self.file_offset(rva)
        if base is None:
            return
        for name, off, width in EXPORT_FIELDS:
            yield "export " + name, base + off, width, "export data"
        count_f = u32(self.data, base + EXPORT_AT["NumberOfFunctions"])
        count_n = u32(self.data, base + EXPORT_AT["NumberOfNames"])
        tables = [("AddressOfFunctions", 4, count_f), ("AddressOfNames", 4, count_n),
                  ("AddressOfNameOrdinals", 2, count_n)]
        for name, width, count in tables:
            at = self.file_offset(u32(self.data, base + EXPORT_AT[name]))
            for i in range(count if at is not None else 0):
                yield "export %s[%d]" % (name, i), at + width * i, width, "export data"

    def reloc_fields(self):
        rva, size = self.directories[5]
        base = self.file_offset(rva)
        pos = 0
        while base is not None and pos + 8 <= size:
            page, block = struct.unpack_from("<II", self.data, base + pos)
            yield "reloc block %#x page" % (rva + pos), base + pos, 4, "relocation data"
            yield "reloc block %#x SizeOfBlock" % (rva + pos), base + pos + 4, 4, "relocation data"
            for e in range(8, block, 2):
                yield "reloc block %#x entry %d" % (rva + pos, (e - 8) // 2), base + pos + e, 2, "relocation data"
            if block < 8:
                break
            pos += block


def edge_values(width, original, data_len, image_size):
    top = (1 << (8 * width)) - 1
    values = {0, 1, 2, 4, 0x7F, 0x80, 0xFF, top, top - 1, top >> 1, (top >> 1) + 1, original + 1, original - 1,
              original * 2, original ^ (1 << (8 * width - 1))}
    if width >= 2:
        values |= {0xFFF, 0x1000, 0xFFFF, data_len, data_len - 1, data_len + 1}
    if width == 4:
        values |= {0xFFFFFFF0, 0xFFFFFFFC, 0x10000, image_size, image_size - 4, image_size + 0x1000}
    return sorted(v for v in values if 0 <= v <= top and v != original)


def reloc_entry_values(original):
    """Relocation entries: the other types at the same offset, and edge offsets."""
    offset, kind = original & 0xFFF, original >> 12
    values = {t << 12 | offset for t in range(16) if t != kind}
    values |= {kind << 12 | 0xFFF, kind << 12 | 0xFFE, kind << 12 | 0xFFD, kind << 12 | ((offset + 1) & 0xFFF),
               kind << 12 | ((offset + 2) & 0xFFF), 0, 0xFFFF}
    return sorted(v for v in values if v != original)


def set_field(data, offset, width, value):
    out = bytearray(data)
    out[offset:offset + width] = value.to_bytes(width, "little")
    return bytes(out)


def field_damages(data, layout, fields, kind):
    image_size = u32(data, layout.optional + OPTIONAL_AT["SizeOfImage"])
    for name, offset, width, where in fields:
        original = int.from_bytes(data[offset:offset + width], "little")
        values = (reloc_entry_values(original) if kind == "reloc" and width == 2
                  else edge_values(width, original, len(data), image_size))
        for v in values:
            yield "%s %#x -> %#x" % (name, original, v), where, set_field(data, offset, width, v)


def truncations(data, layout, rng):
    cuts = {0, 1, 2, 0x3C, 0x3F, 0x40, layout.pe, layout.pe + 4, layout.file_header + FILE_HEADER_BYTES,
            layout.directory(0),
            layout.table, layout.table + SECTION_BYTES * len(layout.sections), layout.headers_size}
    for s in layout.sections:
        if s["raw_size"]:
            cuts |= {s["raw_ptr"], s["raw_ptr"] + s["vsize"], s["raw_ptr"] + s["raw_size"]}
    cuts |= {c + d for c in list(cuts) for d in (-1, 1)}
    cuts |= {rng.randrange(len(data)) for _ in range(60)}
    for cut in sorted(c for c in cuts if 0 <= c < len(data)):
        yield "cut to %d bytes" % cut, layout.region(cut) if cut < len(data) else "end", data[:cut]


def byte_changes(data, layout, rng, extra):
    positions = set(range(min(layout.headers_size, len(data))))
    positions |= {rng.randrange(len(data)) for _ in range(extra)}
    for at in sorted(positions):
        new = rng.randrange(255)
        new = new if new < data[at] else new + 1
        yield "byte %#x: %#04x -> %#04x" % (at, data[at], new), layout.region(at), set_field(data, at, 1, new)


def damages(data, kind, seed=1, extra_bytes=2000):
    """The damaged copies of class `kind`, as (description, where, bytes)."""
    layout = Layout(data)
    rng = random.Random("%s/%d" % (kind, seed))
    if kind == "truncate":
        yield from truncations(data, layout, rng)
    elif kind == "header":
        yield from field_damages(data, layout, layout.header_fields(), kind)
    elif kind == "section":
        yield from field_damages(data, layout, layout.section_fields(), kind)
    elif kind == "export":
        yield from field_damages(data, layout, layout.export_fields(), kind)
    elif kind == "reloc":
        yield from field_damages(data, layout, layout.reloc_fields(), kind)
    elif kind == "byte":
        yield from byte_changes(data, layout, rng, extra_bytes)
    else:
        raise ValueError("no damage class " + kind)


def variants(description, damaged):
    """The damaged file as it is, and with its CheckSum recomputed (when it
    has a CheckSum field and recomputing changes the file)."""
    yield "as damaged", damaged
    fixed = with_checksum(damaged)
    if fixed is not None and fixed != damaged:
        yield "checksum recomputed", fixed


def checksum_preserving(data):
    """Every single damage that the CheckSum cannot see, as (kind, offset,
    description, damaged bytes): an aligned zero word set to FFFF ("ffff";
    in one's-complement arithmetic FFFF is another zero) and two adjacent
    aligned words swapped ("swap"; a sum does not depend on order). A damage
    that leaves the file as it was, or that touches the CheckSum field
    itself, is left out: every one yielded keeps a matching CheckSum."""
    for at in range(0, len(data) - 1, 2):
        if data[at:at + 2] == b"\0\0":
            out = set_field(data, at, 2, 0xFFFF)
            if checksum_matches(out):
                yield "ffff", at, "word %#x: 0000 -> FFFF" % at, out
        first, second = data[at:at + 2], data[at + 2:at + 4]
        if len(second) == 2 and first != second:
            out = bytearray(data)
            out[at:at + 4] = second + first
            if checksum_matches(bytes(out)):
                yield "swap", at, "words %#x and %#x swapped (%s %s)" % (at, at + 2, first.hex(), second.hex()), \
                    bytes(out)


def mapped_image(data):
    """The image the loader builds from `data` before relocation, as
    host/pe_image.cpp copies it: a zeroed image of SizeOfImage bytes, the
    first SizeOfHeaders bytes of the file at its start, and each section's
    first min(SizeOfRawData, VirtualSize) bytes of raw data at its RVA.
    Nothing else of the file is read, except that every byte counts in the
    CheckSum."""
    layout = Layout(data)
    image = bytearray(u32(data, layout.optional + OPTIONAL_AT["SizeOfImage"]))
    image[:layout.headers_size] = data[:layout.headers_size]
    for s in layout.sections:
        copied = min(s["raw_size"], s["vsize"])
        image[s["rva"]:s["rva"] + copied] = data[s["raw_ptr"]:s["raw_ptr"] + copied]
    return bytes(image)


def loader_reads(layout, offset):
    """Whether the loader maps (so also may read) the file byte at
    `offset`: the headers and the raw data within each section's
    VirtualSize. The rest (section padding past VirtualSize, the symbol
    table after the sections) only counts in the CheckSum."""
    if offset < layout.headers_size:
        return True
    return any(s["raw_ptr"] <= offset < s["raw_ptr"] + min(s["raw_size"], s["vsize"]) for s in layout.sections)


def patched(data, rva, code):
    """`data` with `code` written at `rva` and its CheckSum recomputed. The
    code must not overlap a word that a relocation moves."""
    layout = Layout(data)
    if any(rva - 4 < target < rva + len(code) for target in layout.relocation_targets()):
        raise ValueError("a relocation moves a word inside the patch at RVA %#x" % rva)
    at = layout.file_offset(rva)
    out = bytearray(data)
    out[at:at + len(code)] = code
    return with_checksum(bytes(out))
