#!/usr/bin/python3
"""Structural checks of the 32-bit library file kavwumod.dll.

Usage: check_dll.py PATH/TO/kavwumod.dll [--epoch=SECONDS] [unittest options]

Reads the file with pefile and checks what the host and the loader rely on:
the headers, the one export, the absence of imports, the base relocations,
the entry notification, the constant blocks ImageInfo -> DescriptorList ->
ModuleDescriptor in read-only data, the section set and the version resource.

--epoch gives the build time the library was built with (KAV_BUILD_EPOCH);
the build date and the file version are checked against it. The default is
the project's fixed build time, 971098901 (9 October 2000).

The helpers (load, find_image_info, version_info, ...) are importable, for
other scripts that need to read a built library.
"""

import datetime
import struct
import sys
import unittest

import pefile

DEFAULT_EPOCH = 971098901

IMAGE_SCN_CNT_CODE = 0x00000020
IMAGE_SCN_MEM_EXECUTE = 0x20000000
IMAGE_SCN_MEM_WRITE = 0x80000000

DIR_EXPORT = 0
DIR_IMPORT = 1
DIR_RESOURCE = 2
DIR_BASERELOC = 5
DIR_TLS = 9
DIR_BOUND_IMPORT = 11
DIR_IAT = 12
DIR_DELAY_IMPORT = 13

REL_ABSOLUTE = 0
REL_HIGHLOW = 3

IMAGE_INFO_TAG = b"KAV_Image_Information="
IMAGE_INFO_SIZE = 96
DESCRIPTOR_SIZE = 44

# Where the relocated address words sit inside the constant blocks.
IMAGE_INFO_DESCRIPTORS = 84
IMAGE_INFO_NOTICE = 88
DESCRIPTOR_BUILDER = 24

# The entry notification: mov eax, 1; ret 12 (it removes its three arguments).
ENTRY_CODE = bytes.fromhex("B8 01 00 00 00 C2 0C 00")

ALLOWED_SECTIONS = {".text", ".rdata", ".data", ".bss", ".edata", ".rsrc", ".reloc"}
FORBIDDEN_SECTIONS = {".CRT", ".tls", ".ctors", ".dtors", ".idata", ".eh_frame", ".pdata", ".xdata"}

TRANSLATIONS = [
    (0x0404, 950), (0x0405, 1250), (0x0406, 1252), (0x0407, 1252),
    (0x0409, 1252), (0x040A, 1252), (0x040B, 1252), (0x040C, 1252),
    (0x040E, 1250), (0x0410, 1252), (0x0411, 932), (0x0412, 949),
    (0x0414, 1252), (0x0814, 1252), (0x0415, 1250), (0x0419, 1251),
    (0x041A, 1250), (0x041B, 1250), (0x041D, 1252), (0x0804, 936),
    (0x0807, 1252), (0x0C0C, 1252), (0x100C, 1252), (0x081A, 1250),
]

MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]


# --- Helpers -----------------------------------------------------------------

def load(path):
    return pefile.PE(path, fast_load=False)


def section_name(section):
    return section.Name.rstrip(b"\0").decode("ascii", "replace")


def section_at(pe, rva, size=1):
    """The section whose virtual extent holds [rva, rva + size), or None."""
    for s in pe.sections:
        extent = max(s.Misc_VirtualSize, s.SizeOfRawData)
        if s.VirtualAddress <= rva and rva + size <= s.VirtualAddress + extent:
            return s
    return None


def is_writable(section):
    return bool(section.Characteristics & IMAGE_SCN_MEM_WRITE)


def is_code(section):
    return bool(section.Characteristics & IMAGE_SCN_MEM_EXECUTE) and \
        bool(section.Characteristics & IMAGE_SCN_CNT_CODE)


def file_bytes(pe, rva, size):
    """Bytes at rva that the file itself stores (not zero fill past the raw data)."""
    s = section_at(pe, rva, size)
    if s is None or rva + size > s.VirtualAddress + s.SizeOfRawData:
        raise ValueError("0x%x..0x%x is not stored in the file" % (rva, rva + size))
    return pe.get_data(rva, size)


def u32(pe, rva):
    return struct.unpack("<I", file_bytes(pe, rva, 4))[0]


def va_to_rva(pe, address):
    return address - pe.OPTIONAL_HEADER.ImageBase


def highlow_relocations(pe):
    """RVAs of all HIGHLOW base relocations."""
    return {e.rva for block in getattr(pe, "DIRECTORY_ENTRY_BASERELOC", [])
            for e in block.entries if e.type == REL_HIGHLOW}


def find_image_info(pe):
    """RVA of ImageInfo, found by its tag; raises unless there is exactly one."""
    hits = []
    for s in pe.sections:
        data = s.get_data()
        start = data.find(IMAGE_INFO_TAG)
        while start >= 0:
            hits.append(s.VirtualAddress + start)
            start = data.find(IMAGE_INFO_TAG, start + 1)
    if len(hits) != 1:
        raise ValueError("expected one ImageInfo tag, found %d" % len(hits))
    return hits[0]


def image_info_text(block, offset, width):
    return block[offset:offset + width].rstrip(b"\0").decode("ascii")


def expected_build_date(epoch):
    """The 11-character build date of ImageInfo: month, day right-aligned in
    two places, year."""
    if epoch == DEFAULT_EPOCH:
        return "Oct  9 2000"
    t = datetime.datetime.fromtimestamp(epoch, datetime.timezone.utc)
    return "%s %2d %04d" % (MONTHS[t.month - 1], t.day, t.year)


def version_resource(pe):
    """Raw bytes of the one RT_VERSION resource; raises unless there is exactly one."""
    leaves = []
    for type_entry in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if type_entry.id != pefile.RESOURCE_TYPE["RT_VERSION"]:
            continue
        for name_entry in type_entry.directory.entries:
            for lang_entry in name_entry.directory.entries:
                leaves.append(lang_entry.data.struct)
    if len(leaves) != 1:
        raise ValueError("expected one version resource, found %d" % len(leaves))
    return pe.get_data(leaves[0].OffsetToData, leaves[0].Size)


def _align4(n):
    return (n + 3) & ~3


def parse_version_node(data, offset=0):
    """One node of the version-resource tree: (key, type, value bytes, children)."""
    length, value_length, kind = struct.unpack_from("<HHH", data, offset)
    end = offset + length
    if length < 6 or end > len(data):
        raise ValueError("bad version node length %d at %d" % (length, offset))
    pos = offset + 6
    key_end = pos
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[pos:key_end].decode("utf-16-le")
    pos = _align4(key_end + 2)
    value_bytes = value_length * 2 if kind == 1 else value_length
    value = data[pos:pos + value_bytes]
    pos = _align4(pos + value_bytes)
    children = []
    while pos < end:
        child = parse_version_node(data, pos)
        children.append(child)
        pos = _align4(pos + struct.unpack_from("<H", data, pos)[0])
    return key, kind, value, children


def version_info(pe):
    """The version resource read from its raw bytes:
    {"fixed": bytes, "strings": {table: {key: text}}, "translations": [(lang, cp)]}."""
    key, _, fixed, children = parse_version_node(version_resource(pe))
    if key != "VS_VERSION_INFO":
        raise ValueError("version resource root is %r" % key)
    info = {"fixed": fixed, "strings": {}, "translations": None, "blocks": [c[0] for c in children]}
    for block_key, _, _, block_children in children:
        if block_key == "StringFileInfo":
            for table_key, _, _, entries in block_children:
                info["strings"][table_key] = {
                    k: v.decode("utf-16-le").rstrip("\0") for k, _, v, _ in entries}
        elif block_key == "VarFileInfo":
            for var_key, _, value, _ in block_children:
                if var_key == "Translation":
                    words = struct.unpack("<%dH" % (len(value) // 2), value)
                    info["translations"] = list(zip(words[0::2], words[1::2]))
    return info


# --- Tests -------------------------------------------------------------------

DLL_PATH = None
EPOCH = DEFAULT_EPOCH


class LibraryTest(unittest.TestCase):
    pe = None

    @classmethod
    def setUpClass(cls):
        if LibraryTest.pe is None:
            LibraryTest.pe = load(DLL_PATH)
        cls.pe = LibraryTest.pe

    def section_named(self, name):
        found = [s for s in self.pe.sections if section_name(s) == name]
        self.assertEqual(len(found), 1, "sections named %s" % name)
        return found[0]

    def assertCode(self, rva, what):
        s = section_at(self.pe, rva)
        self.assertIsNotNone(s, "%s at RVA 0x%x lies in no section" % (what, rva))
        self.assertTrue(is_code(s), "%s at RVA 0x%x lies in %s, not code" % (what, rva, section_name(s)))

    def assertReadOnly(self, rva, size, what):
        s = section_at(self.pe, rva, size)
        self.assertIsNotNone(s, "%s at RVA 0x%x lies in no section" % (what, rva))
        self.assertFalse(is_writable(s), "%s lies in writable section %s" % (what, section_name(s)))
        self.assertFalse(is_code(s), "%s lies in code section %s" % (what, section_name(s)))


class HeaderTest(LibraryTest):
    """File and optional headers."""

    def test_checksum_matches(self):
        # The linker writes it, and the project's loader refuses a file whose
        # checksum is set and does not match (Windows' own does not look).
        self.assertNotEqual(self.pe.OPTIONAL_HEADER.CheckSum, 0)
        self.assertEqual(self.pe.OPTIONAL_HEADER.CheckSum, self.pe.generate_checksum())

    def test_pe32_for_i386(self):
        self.assertEqual(self.pe.OPTIONAL_HEADER.Magic, pefile.OPTIONAL_HEADER_MAGIC_PE)
        self.assertEqual(self.pe.FILE_HEADER.Machine, pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_I386"])

    def test_is_a_library(self):
        flags = self.pe.FILE_HEADER.Characteristics
        self.assertTrue(flags & pefile.IMAGE_CHARACTERISTICS["IMAGE_FILE_DLL"])
        self.assertTrue(flags & pefile.IMAGE_CHARACTERISTICS["IMAGE_FILE_EXECUTABLE_IMAGE"])
        self.assertTrue(flags & pefile.IMAGE_CHARACTERISTICS["IMAGE_FILE_32BIT_MACHINE"])

    def test_no_timestamp(self):
        self.assertEqual(self.pe.FILE_HEADER.TimeDateStamp, 0)
        self.assertEqual(self.pe.DIRECTORY_ENTRY_EXPORT.struct.TimeDateStamp, 0)

    def test_relocatable(self):
        # Base relocations are applied only when the file does not forbid it.
        flags = self.pe.FILE_HEADER.Characteristics
        self.assertFalse(flags & pefile.IMAGE_CHARACTERISTICS["IMAGE_FILE_RELOCS_STRIPPED"])
        self.assertTrue(self.pe.OPTIONAL_HEADER.DllCharacteristics &
                        pefile.DLL_CHARACTERISTICS["IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE"])


class ExportTest(LibraryTest):
    def test_exports_mcn_main_alone_as_ordinal_1(self):
        exports = self.pe.DIRECTORY_ENTRY_EXPORT
        self.assertEqual(exports.struct.NumberOfFunctions, 1)
        self.assertEqual(exports.struct.NumberOfNames, 1)
        self.assertEqual([(e.name, e.ordinal) for e in exports.symbols], [(b"mcn_main", 1)])
        self.assertEqual(exports.name, b"kavwumod.dll")

    def test_export_is_code(self):
        symbol = self.pe.DIRECTORY_ENTRY_EXPORT.symbols[0]
        self.assertIsNone(symbol.forwarder)
        self.assertCode(symbol.address, "mcn_main")


class ImportTest(LibraryTest):
    """The library imports nothing and has no per-thread data."""

    def test_directories_empty(self):
        directories = self.pe.OPTIONAL_HEADER.DATA_DIRECTORY
        for index, what in [(DIR_IMPORT, "import"), (DIR_TLS, "TLS"), (DIR_BOUND_IMPORT, "bound import"),
                            (DIR_IAT, "import address table"), (DIR_DELAY_IMPORT, "delay-load import")]:
            with self.subTest(what):
                self.assertEqual((directories[index].VirtualAddress, directories[index].Size), (0, 0))

    def test_nothing_parsed(self):
        for attribute in ["DIRECTORY_ENTRY_IMPORT", "DIRECTORY_ENTRY_DELAY_IMPORT",
                          "DIRECTORY_ENTRY_TLS", "DIRECTORY_ENTRY_BOUND_IMPORT"]:
            with self.subTest(attribute):
                self.assertFalse(hasattr(self.pe, attribute))

    def test_no_idata_section(self):
        self.assertNotIn(".idata", [section_name(s) for s in self.pe.sections])


class RelocationTest(LibraryTest):
    def test_directory_in_reloc_section(self):
        directory = self.pe.OPTIONAL_HEADER.DATA_DIRECTORY[DIR_BASERELOC]
        self.assertGreater(directory.Size, 0)
        reloc = self.section_named(".reloc")
        self.assertIs(section_at(self.pe, directory.VirtualAddress, directory.Size), reloc)
        self.assertGreater(len(self.pe.DIRECTORY_ENTRY_BASERELOC), 0)

    def test_only_highlow_and_padding(self):
        for block in self.pe.DIRECTORY_ENTRY_BASERELOC:
            base = block.struct.VirtualAddress
            types = [e.type for e in block.entries]
            with self.subTest(block="0x%x" % base):
                self.assertEqual(base % 0x1000, 0)
                self.assertEqual(block.struct.SizeOfBlock % 4, 0)
                self.assertTrue(set(types) <= {REL_HIGHLOW, REL_ABSOLUTE}, types)
                # An ABSOLUTE entry only pads the block to a whole word, at its end.
                if REL_ABSOLUTE in types:
                    self.assertEqual(types.index(REL_ABSOLUTE), len(types) - 1)
                    self.assertEqual(block.entries[-1].rva, base)

    def test_relocated_words_inside_image(self):
        image_base = self.pe.OPTIONAL_HEADER.ImageBase
        image_end = image_base + self.pe.OPTIONAL_HEADER.SizeOfImage
        for rva in sorted(highlow_relocations(self.pe)):
            with self.subTest(rva="0x%x" % rva):
                s = section_at(self.pe, rva, 4)
                self.assertIsNotNone(s)
                self.assertNotEqual(section_name(s), ".reloc")
                value = u32(self.pe, rva)
                self.assertTrue(image_base <= value < image_end, "word 0x%x" % value)

    def test_no_relocation_into_writable_data(self):
        # Writable data starts out as zeros and constants; addresses live in
        # read-only data only.
        for rva in sorted(highlow_relocations(self.pe)):
            with self.subTest(rva="0x%x" % rva):
                self.assertFalse(is_writable(section_at(self.pe, rva, 4)))

    def test_constant_block_addresses_relocated(self):
        relocs = highlow_relocations(self.pe)
        info = find_image_info(self.pe)
        descriptors = va_to_rva(self.pe, u32(self.pe, info + IMAGE_INFO_DESCRIPTORS))
        descriptor = va_to_rva(self.pe, u32(self.pe, descriptors))
        for what, rva in [("ImageInfo.descriptors", info + IMAGE_INFO_DESCRIPTORS),
                          ("ImageInfo.notice", info + IMAGE_INFO_NOTICE),
                          ("DescriptorList[0]", descriptors),
                          ("ModuleDescriptor.builder", descriptor + DESCRIPTOR_BUILDER)]:
            with self.subTest(what):
                self.assertIn(rva, relocs)
        # The list's null end must stay null wherever the library is loaded.
        self.assertNotIn(descriptors + 4, relocs)


class EntryTest(LibraryTest):
    def test_entry_returns_1_and_pops_its_arguments(self):
        entry = self.pe.OPTIONAL_HEADER.AddressOfEntryPoint
        self.assertNotEqual(entry, 0)
        self.assertCode(entry, "entry notification")
        self.assertEqual(file_bytes(self.pe, entry, len(ENTRY_CODE)).hex(" "), ENTRY_CODE.hex(" "))


class ConstantBlockTest(LibraryTest):
    """ImageInfo, the DescriptorList, the ModuleDescriptor and the notice."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.info_rva = find_image_info(cls.pe)
        cls.info = file_bytes(cls.pe, cls.info_rva, IMAGE_INFO_SIZE)

    def address_field(self, block_rva, offset):
        return va_to_rva(self.pe, u32(self.pe, block_rva + offset))

    def test_image_info_in_rdata(self):
        s = section_at(self.pe, self.info_rva, IMAGE_INFO_SIZE)
        self.assertEqual(section_name(s), ".rdata")
        self.assertReadOnly(self.info_rva, IMAGE_INFO_SIZE, "ImageInfo")
        self.assertEqual(self.info_rva % 4, 0)

    def test_image_info_bytes(self):
        date = expected_build_date(EPOCH).encode("ascii")
        self.assertEqual(len(date), 11)
        expected = [
            (0, b"KAV_Image_Information=" + b"\0" * 2),
            (24, struct.pack("<I", 0xB0BDEBED)),
            (28, struct.pack("<I", 8)),
            (32, b"8.00" + b"\0" * 2),
            (38, b"8.01.01M0P050800" + b"\0" * 4),
            (58, date + b"\0" * 15),
            (92, b"001\0"),
        ]
        covered = 0
        for offset, value in expected:
            with self.subTest(offset=offset):
                self.assertEqual(self.info[offset:offset + len(value)], value)
            covered += len(value)
        self.assertEqual(covered + 8, IMAGE_INFO_SIZE)  # and the two addresses at 84 and 88

    def test_descriptor_list(self):
        rva = self.address_field(self.info_rva, IMAGE_INFO_DESCRIPTORS)
        self.assertReadOnly(rva, 8, "DescriptorList")
        self.assertEqual(u32(self.pe, rva + 4), 0)
        descriptor = self.address_field(rva, 0)
        self.assertReadOnly(descriptor, DESCRIPTOR_SIZE, "ModuleDescriptor")

    def test_module_descriptor(self):
        descriptors = self.address_field(self.info_rva, IMAGE_INFO_DESCRIPTORS)
        rva = self.address_field(descriptors, 0)
        block = file_bytes(self.pe, rva, DESCRIPTOR_SIZE)
        expected = (b"\x00\x00\xFF\xFF" + struct.pack("<II", 0x400, 0x400) + b"kavwumod\0\0\0\0" +
                    block[24:28] + struct.pack("<IIII", 1, 9683, 5492053, 15))
        self.assertEqual(block.hex(" "), expected.hex(" "))

        builder = self.address_field(rva, DESCRIPTOR_BUILDER)
        self.assertCode(builder, "ModuleDescriptor.builder")
        self.assertNotEqual(builder, self.pe.OPTIONAL_HEADER.AddressOfEntryPoint)
        self.assertNotEqual(builder, self.pe.DIRECTORY_ENTRY_EXPORT.symbols[0].address)

    def test_notice_text(self):
        rva = self.address_field(self.info_rva, IMAGE_INFO_NOTICE)
        s = section_at(self.pe, rva)
        self.assertIsNotNone(s, "notice at RVA 0x%x" % rva)
        stored = file_bytes(self.pe, rva, s.VirtualAddress + s.SizeOfRawData - rva)
        end = stored.find(b"\0")
        self.assertGreater(end, 1, "notice has no text or no NUL in its section")
        text = stored[:end]
        self.assertReadOnly(rva, end + 1, "notice text")
        self.assertEqual(text[:1], b" ")
        self.assertTrue(all(0x20 <= c < 0x7F for c in text), text)


class SectionTest(LibraryTest):
    def test_known_sections_only(self):
        names = [section_name(s) for s in self.pe.sections]
        self.assertEqual(len(names), len(set(names)), names)
        self.assertTrue(set(names) <= ALLOWED_SECTIONS, names)
        self.assertFalse(set(names) & FORBIDDEN_SECTIONS, names)

    def test_code_is_not_writable_and_data_not_executable(self):
        for s in self.pe.sections:
            name = section_name(s)
            with self.subTest(name):
                executable = bool(s.Characteristics & IMAGE_SCN_MEM_EXECUTE)
                self.assertEqual(executable, name == ".text")
                self.assertFalse(executable and is_writable(s))

    def test_read_only_sections(self):
        for name in [".text", ".rdata", ".edata", ".reloc"]:
            with self.subTest(name):
                self.assertFalse(is_writable(self.section_named(name)))

    def test_writable_sections(self):
        # Only the module's global words are written at run time; the
        # resource section, which the loader alone reads, comes out writable
        # from the toolchain and holds no addresses.
        writable = [section_name(s) for s in self.pe.sections if is_writable(s)]
        self.assertTrue(set(writable) <= {".data", ".bss", ".rsrc"}, writable)


class VersionResourceTest(LibraryTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.raw = version_info(cls.pe)

    def test_fixed_part(self):
        fixed = self.pe.VS_FIXEDFILEINFO[0]
        for field, value in [("Signature", 0xFEEF04BD),
                             ("FileVersionMS", 0x00080000), ("FileVersionLS", EPOCH),
                             ("ProductVersionMS", 0x00080000), ("ProductVersionLS", 0),
                             ("FileOS", 0x4)]:
            with self.subTest(field):
                self.assertEqual(getattr(fixed, field), value)
        # The same 52 bytes as the raw tree holds.
        self.assertEqual(self.raw["fixed"], fixed.__pack__())

    def test_string_table(self):
        expected = {
            "FileVersion": "8.00.%d" % EPOCH,
            "InternalName": "kavwumod",
            "OriginalFilename": "kavwumod.dll",
            "ProductVersion": "8.00",
        }
        others = ["CompanyName", "FileDescription", "LegalCopyright", "ProductName"]

        self.assertEqual(list(self.raw["strings"]), ["040904e4"])
        table = self.raw["strings"]["040904e4"]
        self.assertEqual(sorted(table), sorted(list(expected) + others))
        for key, value in expected.items():
            with self.subTest(key):
                self.assertEqual(table[key], value)
        for key in others:
            with self.subTest(key):
                self.assertTrue(table[key].strip())

        # pefile reads the same table.
        parsed = [st for fi in self.pe.FileInfo[0] if fi.Key == b"StringFileInfo" for st in fi.StringTable]
        self.assertEqual([st.LangID for st in parsed], [b"040904e4"])
        self.assertEqual({k.decode(): v.decode() for k, v in parsed[0].entries.items()}, table)

    def test_translations(self):
        self.assertEqual(self.raw["blocks"], ["StringFileInfo", "VarFileInfo"])
        self.assertEqual([(hex(l), c) for l, c in self.raw["translations"]],
                         [(hex(l), c) for l, c in TRANSLATIONS])
        # pefile keeps the last pair only.
        var = [v for fi in self.pe.FileInfo[0] if fi.Key == b"VarFileInfo" for v in fi.Var]
        self.assertEqual(len(var), 1)
        last_lang, last_cp = TRANSLATIONS[-1]
        value = var[0].entry.get(b"Translation")
        if isinstance(value, bytes):
            value = value.decode()
        self.assertEqual(value, "0x%04x 0x%04x" % (last_lang, last_cp))


def main():
    global DLL_PATH, EPOCH
    args = sys.argv[1:]
    for arg in list(args):
        if arg.startswith("--epoch="):
            EPOCH = int(arg.split("=", 1)[1])
            args.remove(arg)
    if not args or args[0].startswith("-"):
        sys.stderr.write(__doc__)
        sys.exit(2)
    DLL_PATH = args.pop(0)
    sys.argv[1:] = args
    unittest.main(module=__name__, verbosity=2)


if __name__ == "__main__":
    main()
