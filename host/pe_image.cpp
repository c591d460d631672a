/*
 * Turns the bytes of a 32-bit PE library into a checked PeLayout, or into a message saying what
 * was refused. check_pe resets the layout and runs a Checker, whose steps build on each other:
 * headers bounds the section table before sections reads it, and map_image arranges the section
 * data by RVA before relocations and export_table read words from it. The first nonempty message
 * ends the run, and check_pe then clears the partly filled layout. No module code runs here.
 */
#include "host/pe_image.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace kav::host {

namespace {

// --- The file format: offsets within each structure -------------------------

namespace dos {
constexpr std::size_t MAGIC = 0x00;   // e_magic
constexpr std::size_t LFANEW = 0x3C;  // e_lfanew
constexpr std::size_t BYTES = 64;
constexpr std::uint16_t MZ = 0x5A4D;
}  // namespace dos

namespace coff {
constexpr std::uint32_t SIGNATURE = 0x00004550;  // "PE\0\0", before the file header
constexpr std::size_t SIGNATURE_BYTES = 4;
constexpr std::size_t MACHINE = 0;
constexpr std::size_t NUMBER_OF_SECTIONS = 2;
constexpr std::size_t SIZE_OF_OPTIONAL_HEADER = 16;
constexpr std::size_t CHARACTERISTICS = 18;
constexpr std::size_t BYTES = 20;
constexpr std::uint16_t MACHINE_I386 = 0x014C;
constexpr unsigned MAX_SECTIONS = 96;
constexpr std::uint16_t RELOCS_STRIPPED = 0x0001;
constexpr std::uint16_t EXECUTABLE_IMAGE = 0x0002;
constexpr std::uint16_t DLL = 0x2000;
}  // namespace coff

namespace optional {
constexpr std::size_t MAGIC = 0;
constexpr std::size_t ENTRY_POINT = 16;
constexpr std::size_t IMAGE_BASE = 28;
constexpr std::size_t SECTION_ALIGNMENT = 32;
constexpr std::size_t FILE_ALIGNMENT = 36;
constexpr std::size_t SIZE_OF_IMAGE = 56;
constexpr std::size_t SIZE_OF_HEADERS = 60;
constexpr std::size_t CHECKSUM = 64;
constexpr std::size_t NUMBER_OF_RVA_AND_SIZES = 92;
constexpr std::size_t DIRECTORIES = 96;  // also the size of the fixed part
constexpr std::size_t DIRECTORY_BYTES = 8;
constexpr std::uint16_t PE32 = 0x010B;
constexpr std::uint32_t MAX_DIRECTORIES = 16;
constexpr std::uint32_t IMAGE_BASE_GRANULE = 0x10000;
constexpr std::uint32_t MIN_FILE_ALIGNMENT = 0x200, MAX_FILE_ALIGNMENT = 0x10000;
}  // namespace optional

namespace section {
constexpr std::size_t NAME = 0;
constexpr std::size_t NAME_BYTES = 8;
constexpr std::size_t VIRTUAL_SIZE = 8;
constexpr std::size_t VIRTUAL_ADDRESS = 12;
constexpr std::size_t SIZE_OF_RAW_DATA = 16;
constexpr std::size_t POINTER_TO_RAW_DATA = 20;
constexpr std::size_t CHARACTERISTICS = 36;
constexpr std::size_t BYTES = 40;
}  // namespace section

// Data directories.
enum Directory : unsigned {
    DIR_EXPORT = 0,
    DIR_IMPORT = 1,
    DIR_BASERELOC = 5,
    DIR_TLS = 9,
    DIR_BOUND_IMPORT = 11,
    DIR_IAT = 12,
    DIR_DELAY_IMPORT = 13,
    DIR_CLR = 14,
};

// Directories whose content a module for this host must not have: the
// loader would have to act on them, and it does not.
struct Unsupported {
    Directory index;
    const char* name;
};
constexpr Unsupported UNSUPPORTED[] = {
    {DIR_IMPORT, "import directory"},         {DIR_TLS, "TLS directory"},
    {DIR_BOUND_IMPORT, "bound import directory"}, {DIR_IAT, "import address table"},
    {DIR_DELAY_IMPORT, "delay-load import directory"}, {DIR_CLR, "runtime header"},
};

namespace exports {
constexpr std::size_t BASE = 16;
constexpr std::size_t NUMBER_OF_FUNCTIONS = 20;
constexpr std::size_t NUMBER_OF_NAMES = 24;
constexpr std::size_t ADDRESS_OF_FUNCTIONS = 28;
constexpr std::size_t ADDRESS_OF_NAMES = 32;
constexpr std::size_t ADDRESS_OF_NAME_ORDINALS = 36;
constexpr std::size_t BYTES = 40;
constexpr std::uint32_t MAX_ORDINAL = 0xFFFF;
}  // namespace exports

namespace reloc {
constexpr std::size_t PAGE = 0;
constexpr std::size_t SIZE_OF_BLOCK = 4;
constexpr std::size_t HEADER_BYTES = 8;
// A relocation entry is 16 bits: the type in the upper four, the offset within the page in the
// lower twelve. 0x3014 is type 3 at offset 0x014.
constexpr unsigned TYPE_SHIFT = 12;
constexpr std::uint16_t OFFSET_MASK = 0x0FFF;
constexpr unsigned ABSOLUTE = 0;  // padding
constexpr unsigned HIGHLOW = 3;   // a 32-bit word moves with the image
constexpr std::uint32_t WORD_BYTES = 4;
}  // namespace reloc

// --- Helpers --------------------------------------------------------------------

// [offset, offset + length) lies within [0, size), without wrapping around.
bool fits(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
    // Comparing the length with the room left avoids the sum. An empty range at the very end
    // passes: fits(64, 0, 64) is true, fits(65, 0, 64) is false.
    return offset <= size && length <= size - offset;
}

// Subtracting 1 flips the lowest set bit and those below it, so the AND is zero only for a single
// set bit: 0x1000 passes, 0x1800 leaves 0x1000. Zero needs its own test.
bool power_of_two(std::uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

// Calculated in 64 bits, so a 32-bit value near 4 GiB does not wrap. 0x1234 with alignment 0x1000
// gives 0x2000, and 0x2000 stays as it is. The alignment must not be zero.
std::uint64_t align_up(std::uint64_t v, std::uint32_t alignment) {
    return (v + alignment - 1) / alignment * alignment;
}

// Built byte by byte in little-endian order, so neither the host's byte order nor the alignment of
// the pointer matters.
std::uint16_t u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t u32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::string hex(std::uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(v));
    return text;
}

std::string dec(std::uint64_t v) { return std::to_string(v); }

// Bytes as text, anything but printable ASCII written as \xNN; stops at the
// first NUL or after `limit` bytes.
std::string printable(const std::uint8_t* p, std::size_t limit) {
    std::string out;
    for (std::size_t i = 0; i < limit && p[i] != 0; ++i) {
        // A space is escaped too, and so is the backslash, which keeps an escape distinct from
        // literal text. export_table relies on this: a name that comes back unchanged has no such
        // characters.
        if (p[i] > 0x20 && p[i] < 0x7F && p[i] != '\\') {
            out += static_cast<char>(p[i]);
        } else {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\x%02X", p[i]);
            out += esc;
        }
    }
    return out;
}

struct Range {
    std::uint32_t rva = 0;
    std::uint32_t size = 0;
    // Either field alone counts, so a half-filled entry is examined and not taken for an absent
    // one.
    bool present() const { return rva != 0 || size != 0; }
};

// Runs the checks for one file. Each step returns an empty string to go on or the text of the
// refusal. Options and layout are held by reference and must outlive the object, and run is meant
// for a single call because the steps append to their vectors.
class Checker {
public:
    Checker(std::span<const std::uint8_t> file, const PeCheckOptions& options, PeLayout& layout)
        : file_(file), options_(options), layout_(layout) {}

    std::string run() {
        std::string e;
        if (!(e = headers()).empty() || !(e = sections()).empty()) return e;
        // Has no failure to report: headers and sections have already proved that every copy it
        // makes stays inside both the file and the image.
        map_image();
        if (!(e = directories()).empty() || !(e = relocations()).empty() || !(e = entry_point()).empty() ||
            !(e = export_table()).empty())
            return e;
        // Comes last, so a file with both a structural error and a wrong sum is refused for the
        // structural error, which says more.
        return checksum();
    }

private:
    struct Section {
        std::string who;  // "section 2 (.rdata)"
        // size is the exact extent, not rounded up to the alignment. Range checks use it, so the
        // padding after a section's end does not count as part of the section.
        std::uint32_t rva, size, raw_offset, raw_size, characteristics;
    };

    // Does no range check. Callers must first have shown that the bytes they read from here lie
    // within the file.
    const std::uint8_t* at(std::size_t offset) const { return file_.data() + offset; }
    // A word of the mapped image; the caller has checked the range.
    std::uint32_t image32(std::uint32_t rva) const { return u32(layout_.image.data() + rva); }
    std::uint16_t image16(std::uint32_t rva) const { return u16(layout_.image.data() + rva); }

    // The section holding [rva, rva + length), or null.
    const Section* section_of(std::uint64_t rva, std::uint64_t length) const {
        // The first comparison keeps the subtraction from wrapping. In a section at 0x1000 of size
        // 0x234, the word at 0x1230 ends exactly at the limit and fits, while one at 0x1232 does
        // not.
        for (const Section& s : sections_)
            if (rva >= s.rva && fits(rva - s.rva, length, s.size)) return &s;
        return nullptr;
    }

    // The order matters: every offset or count taken from the file is bounded before the data it
    // leads to is read. The fields kept here are what the later steps work from.
    std::string headers() {
        const std::uint64_t n = file_.size();
        if (n > PE_MAX_FILE_BYTES)
            return "file size " + dec(n) + " bytes: more than the limit of " + dec(PE_MAX_FILE_BYTES) + " bytes";
        if (!fits(0, dos::BYTES, n))
            return "file size " + dec(n) + " bytes: too short for a DOS header (" + dec(dos::BYTES) + " bytes)";
        if (u16(at(dos::MAGIC)) != dos::MZ) return "e_magic " + hex(u16(at(dos::MAGIC))) + ": not an MZ file";
        const std::uint32_t pe = u32(at(dos::LFANEW));
        // The offset may be any 32-bit value, and fits widens it before comparing. With e_lfanew
        // 0x80 the file needs at least 128 + 24 = 152 bytes.
        if (!fits(pe, coff::SIGNATURE_BYTES + coff::BYTES, n))
            return "e_lfanew " + hex(pe) + ": the PE signature and file header (" +
                   dec(coff::SIGNATURE_BYTES + coff::BYTES) + " bytes) lie beyond the end of the file (" + dec(n) +
                   " bytes)";
        if (u32(at(pe)) != coff::SIGNATURE) return "Signature " + hex(u32(at(pe))) + ": not a PE file";

        const std::size_t fh = pe + coff::SIGNATURE_BYTES;
        const std::uint16_t machine = u16(at(fh + coff::MACHINE));
        if (machine != coff::MACHINE_I386)
            return "Machine " + hex(machine) + ": not an i386 image (" + hex(coff::MACHINE_I386) + ")";
        section_count_ = u16(at(fh + coff::NUMBER_OF_SECTIONS));
        if (section_count_ == 0 || section_count_ > coff::MAX_SECTIONS)
            return "NumberOfSections " + dec(section_count_) + ": not from 1 to " + dec(coff::MAX_SECTIONS);
        const std::uint16_t optional_size = u16(at(fh + coff::SIZE_OF_OPTIONAL_HEADER));
        const std::uint16_t characteristics = u16(at(fh + coff::CHARACTERISTICS));
        const std::string flags = "Characteristics " + hex(characteristics);
        if (!(characteristics & coff::EXECUTABLE_IMAGE))
            return flags + ": not an executable image (IMAGE_FILE_EXECUTABLE_IMAGE is clear)";
        if (!(characteristics & coff::DLL)) return flags + ": not a library (IMAGE_FILE_DLL is clear)";
        // The loader places the image away from its preferred base, which takes the relocation
        // data this flag says was removed.
        if (characteristics & coff::RELOCS_STRIPPED)
            return flags + ": relocations stripped (IMAGE_FILE_RELOCS_STRIPPED), the image cannot be moved";

        optional_ = fh + coff::BYTES;
        // The fixed part covers every field read below, the last being NumberOfRvaAndSizes at
        // offset 92, so those reads need no checks of their own.
        if (optional_size < optional::DIRECTORIES)
            return "SizeOfOptionalHeader " + hex(optional_size) + ": smaller than the " +
                   dec(optional::DIRECTORIES) + " bytes of a PE32 optional header";
        if (!fits(optional_, optional_size, n))
            return "SizeOfOptionalHeader " + hex(optional_size) + ": the optional header at offset " +
                   hex(optional_) + " runs past the end of the file (" + dec(n) + " bytes)";
        // The table follows the optional header at its stated size, not at the size its
        // directories need. With e_lfanew 0x80 and an optional header of 0xE0 bytes it starts at
        // 0x178, and five sections end it at 0x240.
        table_ = optional_ + optional_size;
        const std::uint64_t table_end = table_ + std::uint64_t{section::BYTES} * section_count_;
        if (table_end > n)
            return "NumberOfSections " + dec(section_count_) + ": the section table at offset " + hex(table_) +
                   " runs past the end of the file (" + dec(n) + " bytes)";

        const std::uint8_t* o = at(optional_);
        // Tested before the other fields because the magic decides the layout: the 64-bit form of
        // this header keeps ImageBase at a different offset.
        if (u16(o + optional::MAGIC) != optional::PE32)
            return "Magic " + hex(u16(o + optional::MAGIC)) + ": not a PE32 optional header (" +
                   hex(optional::PE32) + ")";
        entry_ = u32(o + optional::ENTRY_POINT);
        base_ = u32(o + optional::IMAGE_BASE);
        alignment_ = u32(o + optional::SECTION_ALIGNMENT);
        file_alignment_ = u32(o + optional::FILE_ALIGNMENT);
        image_size_ = u32(o + optional::SIZE_OF_IMAGE);
        headers_size_ = u32(o + optional::SIZE_OF_HEADERS);
        directory_count_ = u32(o + optional::NUMBER_OF_RVA_AND_SIZES);

        if (base_ == 0 || base_ % optional::IMAGE_BASE_GRANULE != 0)
            return "ImageBase " + hex(base_) + ": not a nonzero multiple of " + hex(optional::IMAGE_BASE_GRANULE);
        if (!power_of_two(alignment_) || alignment_ < PE_PAGE_BYTES)
            return "SectionAlignment " + hex(alignment_) + ": not a power of two of at least the page size (" +
                   hex(PE_PAGE_BYTES) + ")";
        if (!power_of_two(file_alignment_) || file_alignment_ < optional::MIN_FILE_ALIGNMENT ||
            file_alignment_ > optional::MAX_FILE_ALIGNMENT || file_alignment_ > alignment_)
            return "FileAlignment " + hex(file_alignment_) + ": not a power of two from " +
                   hex(optional::MIN_FILE_ALIGNMENT) + " to " + hex(optional::MAX_FILE_ALIGNMENT) +
                   " and at most SectionAlignment (" + hex(alignment_) + ")";
        // The upper bound also limits the memory map_image allocates, since the size is the file's
        // own claim and need not relate to its length.
        if (image_size_ == 0 || image_size_ > PE_MAX_IMAGE_BYTES)
            return "SizeOfImage " + hex(image_size_) + ": not from 1 to " + hex(PE_MAX_IMAGE_BYTES) + " bytes";
        if (image_size_ % alignment_ != 0)
            return "SizeOfImage " + hex(image_size_) + ": not a multiple of SectionAlignment (" + hex(alignment_) +
                   ")";
        // The image may end exactly at 4 GiB: base 0xFFFF0000 with size 0x10000 passes, and one
        // more alignment unit does not.
        if (!fits(base_, image_size_, std::uint64_t{1} << 32))
            return "ImageBase " + hex(base_) + ": the image (SizeOfImage " + hex(image_size_) + ") would end beyond 4 GiB";
        const std::string headers = "SizeOfHeaders " + hex(headers_size_);
        if (headers_size_ < table_end)
            return headers + ": smaller than the headers and section table (" + hex(table_end) + " bytes)";
        if (headers_size_ % file_alignment_ != 0)
            return headers + ": not a multiple of FileAlignment (" + hex(file_alignment_) + ")";
        // Together with the next test this keeps the header copy in map_image inside both its
        // source and its destination.
        if (headers_size_ > n) return headers + ": beyond the end of the file (" + dec(n) + " bytes)";
        if (headers_size_ > image_size_) return headers + ": larger than SizeOfImage (" + hex(image_size_) + ")";

        // Bounding the count first keeps the product below small. Sixteen directories need 96 + 8
        // * 16 = 224 bytes of optional header.
        if (directory_count_ > optional::MAX_DIRECTORIES)
            return "NumberOfRvaAndSizes " + dec(directory_count_) + ": more than " + dec(optional::MAX_DIRECTORIES);
        const std::uint64_t directories_end = optional::DIRECTORIES + optional::DIRECTORY_BYTES * directory_count_;
        if (directories_end > optional_size)
            return "NumberOfRvaAndSizes " + dec(directory_count_) + ": the data directories need " +
                   hex(directories_end) + " bytes of optional header, SizeOfOptionalHeader is " + hex(optional_size);
        return "";
    }

    // Sections: ascending and adjacent from the end of the headers' pages to
    // SizeOfImage, each a whole number of pages, raw data inside the file.
    std::string sections() {
        // Holds the RVA at which the next section must start. Headers of 0x400 bytes with
        // alignment 0x1000 put the first section at 0x1000; if its size is 0x1234, its span is
        // 0x2000 and the second must start at 0x3000.
        std::uint64_t expected = align_up(headers_size_, alignment_);
        layout_.headers_span = static_cast<std::uint32_t>(expected);
        std::string previous;
        for (unsigned i = 0; i < section_count_; ++i) {
            const std::uint8_t* h = at(table_ + std::size_t{section::BYTES} * i);
            Section s;
            const std::string name = printable(h + section::NAME, section::NAME_BYTES);
            s.who = "section " + dec(i + 1) + " (" + name + ")";
            const std::uint32_t virtual_size = u32(h + section::VIRTUAL_SIZE);
            s.rva = u32(h + section::VIRTUAL_ADDRESS);
            s.raw_size = u32(h + section::SIZE_OF_RAW_DATA);
            s.raw_offset = u32(h + section::POINTER_TO_RAW_DATA);
            s.characteristics = u32(h + section::CHARACTERISTICS);
            // A zero VirtualSize falls back to the raw size, so the section still has an extent to
            // check and map.
            s.size = virtual_size ? virtual_size : s.raw_size;

            if (s.size == 0) return s.who + " VirtualSize 0 and SizeOfRawData 0: an empty section";
            if (s.rva % alignment_ != 0)
                return s.who + " VirtualAddress " + hex(s.rva) + ": not a multiple of SectionAlignment (" +
                       hex(alignment_) + ")";
            // Demanding equality rules out gaps, overlaps and disorder at once, which is why a
            // nonempty range can lie in at most one section.
            if (s.rva != expected)
                return s.who + " VirtualAddress " + hex(s.rva) + ": does not follow " +
                       (i == 0 ? "the headers" : previous) + ", which end at " + hex(expected);
            if (!fits(s.rva, s.size, image_size_))
                return s.who + " VirtualSize " + hex(s.size) + ": runs past SizeOfImage (" + hex(image_size_) + ")";
            // A section without raw data occupies only memory. Its file offset is not used, so it
            // is not checked, and map_image leaves the section zero.
            if (s.raw_size != 0) {
                if (s.raw_offset % file_alignment_ != 0 || s.raw_size % file_alignment_ != 0)
                    return s.who + " PointerToRawData " + hex(s.raw_offset) + ", SizeOfRawData " + hex(s.raw_size) +
                           ": not multiples of FileAlignment (" + hex(file_alignment_) + ")";
                if (!fits(s.raw_offset, s.raw_size, file_.size()))
                    return s.who + " PointerToRawData " + hex(s.raw_offset) + ", SizeOfRawData " + hex(s.raw_size) +
                           ": the raw data runs past the end of the file (" + dec(file_.size()) + " bytes)";
                if (s.raw_offset < headers_size_)
                    return s.who + " PointerToRawData " + hex(s.raw_offset) + ": inside the headers (SizeOfHeaders " +
                           hex(headers_size_) + ")";
            }
            if (!(s.characteristics & PE_SCN_READ))
                return s.who + " Characteristics " + hex(s.characteristics) + ": not readable";
            // Either right alone is accepted, so no section's pages ever need to be writable and
            // executable together.
            if ((s.characteristics & PE_SCN_EXECUTE) && (s.characteristics & PE_SCN_WRITE))
                return s.who + " Characteristics " + hex(s.characteristics) + ": both writable and executable";

            // Cannot exceed SizeOfImage even after rounding: the exact end fits and SizeOfImage is
            // itself a multiple of the alignment. The narrowing cast below therefore loses
            // nothing.
            const std::uint64_t span = align_up(s.size, alignment_);
            layout_.sections.push_back({name, s.rva, static_cast<std::uint32_t>(span), s.characteristics});
            sections_.push_back(s);
            previous = s.who;
            expected = s.rva + span;
        }
        // Sections that stop short would leave a tail of the image that belongs to no section.
        if (expected != image_size_)
            return "SizeOfImage " + hex(image_size_) + ": the sections end at " + hex(expected);
        return "";
    }

    void map_image() {
        layout_.preferred_base = base_;
        layout_.image_size = image_size_;
        // Starting from zeros gives the memory beyond a section's raw data its proper content, so
        // only the bytes present in the file need copying.
        layout_.image.assign(image_size_, 0);
        std::memcpy(layout_.image.data(), file_.data(), headers_size_);
        for (const Section& s : sections_) {
            // Raw data is padded to FileAlignment and may exceed the section. Raw 0x400 with size
            // 0x234 copies 0x234 bytes; raw 0x200 with size 0x1000 copies 0x200 and leaves 0xE00
            // zero.
            const std::uint32_t copied = std::min(s.raw_size, s.size);
            if (copied) std::memcpy(layout_.image.data() + s.rva, file_.data() + s.raw_offset, copied);
        }
    }

    Range directory(Directory index) const {
        // A directory past the stated count has no entry in the file, and reading there could run
        // into the section table. It is reported as absent.
        if (index >= directory_count_) return {};
        const std::uint8_t* d = at(optional_ + optional::DIRECTORIES + optional::DIRECTORY_BYTES * index);
        return {u32(d), u32(d + 4)};
    }

    static std::string describe(const char* what, Range r) {
        return std::string(what) + " (RVA " + hex(r.rva) + ", size " + hex(r.size) + ")";
    }

    // A range the loader reads must lie within one section.
    std::string within_section(const std::string& what, std::uint64_t rva, std::uint64_t length) const {
        if (section_of(rva, length)) return "";
        return what + ": not within one section of the image";
    }

    std::string directories() {
        for (const Unsupported& u : UNSUPPORTED) {
            const Range r = directory(u.index);
            if (r.present())
                return describe(u.name, r) + ": present, but a module for this host may have none";
        }
        // Once this passes, later steps may read anywhere inside these two directories without
        // testing each address against the image. An absent one is left for its own step to accept
        // or refuse.
        for (Directory index : {DIR_EXPORT, DIR_BASERELOC}) {
            const Range r = directory(index);
            const char* name = index == DIR_EXPORT ? "export directory" : "base relocation directory";
            if (r.present() && !section_of(r.rva, r.size))
                return describe(name, r) + ": not within one section of the image";
        }
        return "";
    }

    std::string relocations() {
        const Range dir = directory(DIR_BASERELOC);
        // directory returns an empty range for a missing entry, so this test is what tells a
        // header without the entry from an entry that is empty.
        if (directory_count_ <= DIR_BASERELOC)
            return "NumberOfRvaAndSizes " + dec(directory_count_) +
                   ": no base relocation directory, so the image cannot be moved from its preferred base " + hex(base_);
        if (dir.size == 0)
            return describe("base relocation directory", dir) +
                   ": empty, so the image cannot be moved from its preferred base " + hex(base_);
        std::vector<std::uint32_t>& targets = layout_.relocations;
        // The directory is a run of blocks, one per page, each giving its own length. pos moves by
        // at least the 8 header bytes every round, so the loop ends.
        for (std::uint32_t pos = 0; pos < dir.size;) {
            const std::uint32_t block_rva = dir.rva + pos;
            const std::string block = "base relocation block at RVA " + hex(block_rva);
            if (!fits(pos, reloc::HEADER_BYTES, dir.size))
                return block + ": its header runs past the end of the directory (size " + hex(dir.size) + ")";
            const std::uint32_t page = image32(block_rva + reloc::PAGE);
            const std::uint32_t block_size = image32(block_rva + reloc::SIZE_OF_BLOCK);
            // The lower bound guarantees progress. The multiple of 4 makes the length even, so the
            // two-byte entries below end exactly at the end of the block.
            if (block_size < reloc::HEADER_BYTES || block_size % 4 != 0)
                return block + " SizeOfBlock " + hex(block_size) + ": not a multiple of 4 of at least " +
                       dec(reloc::HEADER_BYTES);
            if (!fits(pos, block_size, dir.size))
                return block + " SizeOfBlock " + hex(block_size) + ": runs past the end of the directory (size " +
                       hex(dir.size) + ")";
            if (page % PE_PAGE_BYTES != 0 || page >= image_size_)
                return block + " VirtualAddress " + hex(page) + ": not a page of the image (SizeOfImage " +
                       hex(image_size_) + ")";
            // A block of 12 bytes holds two entries. With page 0x2000, entry 0x3014 gives the
            // target 0x2014, and an entry of 0x0000 is padding that fills the block to a multiple
            // of 4.
            for (std::uint32_t e = reloc::HEADER_BYTES; e < block_size; e += 2) {
                const std::uint16_t entry = image16(block_rva + e);
                const unsigned type = entry >> reloc::TYPE_SHIFT;
                if (type == reloc::ABSOLUTE) continue;
                const std::uint64_t target = std::uint64_t{page} + (entry & reloc::OFFSET_MASK);
                if (type != reloc::HIGHLOW)
                    return block + ", entry " + hex(entry) + ": type " + dec(type) +
                           " is not one an i386 image uses (0 or 3)";
                // The word may cross a page boundary, as at offset 0xFFE, provided all four bytes
                // stay in the same section.
                if (!section_of(target, reloc::WORD_BYTES))
                    return block + ", entry " + hex(entry) + ": the word at RVA " + hex(target) +
                           " does not lie within one section";
                targets.push_back(static_cast<std::uint32_t>(target));
            }
            pos += block_size;
        }
        // Blocks may come in any order, and sorting makes it enough to compare neighbours. Targets
        // 0x2014 and 0x2018 are fine; 0x2014 and 0x2016 share two bytes, which would be adjusted
        // twice. A repeated target differs by 0 and is refused as well.
        std::sort(targets.begin(), targets.end());
        for (std::size_t i = 1; i < targets.size(); ++i)
            if (targets[i] - targets[i - 1] < reloc::WORD_BYTES)
                return "base relocations at RVA " + hex(targets[i - 1]) + " and " + hex(targets[i]) + ": overlap";
        return "";
    }

    std::string entry_point() {
        if (entry_ == 0) return "";  // no entry notification
        // One byte is tested because only the start of the code is known, not its length.
        const Section* s = section_of(entry_, 1);
        if (s == nullptr || !(s->characteristics & PE_SCN_EXECUTE))
            return "AddressOfEntryPoint " + hex(entry_) + ": not inside an executable section";
        layout_.entry_rva = entry_;
        return "";
    }

    // Works in two passes: by name, which yields the named exports, then by address slot, which
    // checks every used address and adds the nameless ones. A library without exports passes here;
    // open_module refuses it when it finds no mcn_main.
    std::string export_table() {
        const Range dir = directory(DIR_EXPORT);
        if (!dir.present()) return "";
        // directories has placed the whole directory within a section, so with at least 40 bytes
        // the six fields read next are inside the image.
        if (dir.size < exports::BYTES)
            return describe("export directory", dir) + ": smaller than its " + dec(exports::BYTES) + " bytes";
        const std::uint32_t base = image32(dir.rva + exports::BASE);
        const std::uint32_t function_count = image32(dir.rva + exports::NUMBER_OF_FUNCTIONS);
        const std::uint32_t name_count = image32(dir.rva + exports::NUMBER_OF_NAMES);
        const std::uint32_t functions = image32(dir.rva + exports::ADDRESS_OF_FUNCTIONS);
        const std::uint32_t names = image32(dir.rva + exports::ADDRESS_OF_NAMES);
        const std::uint32_t ordinals = image32(dir.rva + exports::ADDRESS_OF_NAME_ORDINALS);
        if (function_count > exports::MAX_ORDINAL)
            return "export directory NumberOfFunctions " + dec(function_count) + ": more than " +
                   dec(exports::MAX_ORDINAL);
        if (name_count > exports::MAX_ORDINAL)
            return "export directory NumberOfNames " + dec(name_count) + ": more than " + dec(exports::MAX_ORDINAL);
        if (function_count == 0) {
            if (name_count == 0) return "";
            return "export directory NumberOfNames " + dec(name_count) + ": names, but NumberOfFunctions is 0";
        }
        // Tests that the last ordinal, base + count - 1, stays within 16 bits. With 0xFFFF
        // functions only base 1 passes. The count is nonzero here, so the subtraction cannot wrap.
        if (base == 0 || base > exports::MAX_ORDINAL - (function_count - 1))
            return "export directory Base " + dec(base) + ": the ordinals (" + dec(function_count) +
                   ") do not lie from 1 to " + dec(exports::MAX_ORDINAL);
        std::string e;
        // The two name tables are checked only if there are names, since their addresses mean
        // nothing otherwise. Address and name entries take 4 bytes, ordinal entries 2.
        if (!(e = within_section("export directory AddressOfFunctions " + hex(functions) + " (" +
                                     dec(function_count) + " entries)",
                                 functions, std::uint64_t{4} * function_count))
                 .empty() ||
            (name_count && !(e = within_section("export directory AddressOfNames " + hex(names) + " (" +
                                                    dec(name_count) + " entries)",
                                                names, std::uint64_t{4} * name_count))
                                .empty()) ||
            (name_count && !(e = within_section("export directory AddressOfNameOrdinals " + hex(ordinals) + " (" +
                                                    dec(name_count) + " entries)",
                                                ordinals, std::uint64_t{2} * name_count))
                                .empty()))
            return e;

        // Marks the slots reached by name, so the second pass does not list them again. Several
        // names may share one slot, and each gets its own export.
        std::vector<bool> named(function_count, false);
        std::string previous;
        for (std::uint32_t i = 0; i < name_count; ++i) {
            const std::uint32_t name_rva = image32(names + 4 * i);
            const std::string which = "export name " + dec(i) + " (RVA " + hex(name_rva) + ")";
            const Section* s = section_of(name_rva, 1);
            if (s == nullptr) return which + ": not within a section of the image";
            const std::uint8_t* text = layout_.image.data() + name_rva;
            // Limits the search for the NUL to the rest of the section. section_of accepted the
            // first byte, so this is at least 1.
            const std::size_t room = s->rva + s->size - name_rva;
            const void* end = std::memchr(text, 0, room);
            if (end == nullptr) return which + ": not ended by a NUL within its section";
            const std::size_t length = static_cast<const std::uint8_t*>(end) - text;
            const std::string name(reinterpret_cast<const char*>(text), length);
            if (length == 0 || printable(text, length) != name) return which + ": not a printable name";
            // The comparison is strict, so a repeated name is refused along with one out of order.
            if (i > 0 && !(previous < name))
                return which + " '" + name + "': not after '" + previous + "' (names must ascend)";
            // The table holds an index into the address table, not the ordinal itself. With base
            // 5, index 2 means the third address and ordinal 7.
            const std::uint16_t index = image16(ordinals + 2 * i);
            if (index >= function_count)
                return "export '" + name + "' ordinal index " + dec(index) + ": beyond NumberOfFunctions (" +
                       dec(function_count) + ")";
            const std::uint32_t rva = image32(functions + 4 * index);
            if (rva == 0) return "export '" + name + "': its address entry " + dec(index) + " is empty";
            layout_.exports.push_back({name, base + index, rva});
            named[index] = true;
            previous = name;
        }
        // Goes over the named slots too, because the first pass only tested their addresses for
        // zero. If one is refused here, check_pe discards the exports already added.
        for (std::uint32_t index = 0; index < function_count; ++index) {
            const std::uint32_t rva = image32(functions + 4 * index);
            if (rva == 0) continue;  // an unused ordinal
            const std::string which = "export ordinal " + dec(base + index) + " RVA " + hex(rva);
            // In the PE format an address inside the export directory leads to the text of a
            // forwarder, \"library.name\", and not to code.
            if (rva >= dir.rva && rva - dir.rva < dir.size)
                return which + ": forwarded to another library, which this module may not do";
            const Section* s = section_of(rva, 1);
            if (s == nullptr || !(s->characteristics & PE_SCN_EXECUTE))
                return which + ": not inside an executable section";
            if (!named[index]) layout_.exports.push_back({"", base + index, rva});
        }
        return "";
    }

    std::string checksum() {
        const std::size_t offset = optional_ + optional::CHECKSUM;
        const std::uint32_t stored = u32(at(offset));
        // Zero means the file carries no checksum, so there is nothing to compare, whatever the
        // option says.
        if (stored == 0 || !options_.verify_checksum) return "";
        const std::uint32_t actual = pe_checksum(file_, offset);
        if (stored == actual) return "";
        return "CheckSum " + hex(stored) + ": the file sums to " + hex(actual) + ", so it is damaged";
    }

    std::span<const std::uint8_t> file_;
    const PeCheckOptions& options_;
    PeLayout& layout_;
    std::vector<Section> sections_;
    unsigned section_count_ = 0;
    std::size_t optional_ = 0, table_ = 0;
    std::uint32_t entry_ = 0, base_ = 0, alignment_ = 0, file_alignment_ = 0, image_size_ = 0, headers_size_ = 0;
    std::uint32_t directory_count_ = 0;
};

}  // namespace

// Adds the file up as little-endian 16-bit words, folding carries back in, and then adds its
// length. The four bytes of the checksum field count as zero, since the stored value cannot
// include itself.
std::uint32_t pe_checksum(std::span<const std::uint8_t> file, std::size_t checksum_offset) {
    const std::size_t n = file.size();
    auto byte = [&](std::size_t i) -> std::uint32_t {
        // The first test also supplies the missing high byte when the file has an odd length.
        if (i >= n || (i >= checksum_offset && i - checksum_offset < 4)) return 0;
        return file[i];
    };
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < n; i += 2) {
        sum += byte(i) | byte(i + 1) << 8;
        // Adds the carry back into the low half: 0xFFFF + 0x0002 = 0x10001 becomes 0x0002. The sum
        // is thus at most 0xFFFF after each step and cannot overflow on a long file.
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    // The length is added unfolded, so the result may exceed 16 bits. Bytes 01 02 03, with the
    // field elsewhere, sum to 0x0201 + 0x0003 = 0x0204, and the length makes it 0x0207.
    return sum + static_cast<std::uint32_t>(n);
}

std::string check_pe(std::span<const std::uint8_t> file, const PeCheckOptions& options, PeLayout& layout) {
    // Clears what an earlier call left, because the steps append to the lists in the layout.
    layout = PeLayout{};
    std::string refusal = Checker(file, options, layout).run();
    // The steps fill the layout as they go, so a refusal can leave it half done. Callers get
    // either a complete layout or an empty one.
    if (!refusal.empty()) layout = PeLayout{};
    return refusal;
}

}  // namespace kav::host
