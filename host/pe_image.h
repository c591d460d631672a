// Checking a 32-bit library file before any of it is mapped.
//
// check_pe reads the file's bytes and nothing else: it needs no memory
// mapping, runs on any platform (a fuzz target drives it natively), and
// either refuses the file with a message that names the field at fault and
// its value, or hands back everything the loader needs, already checked:
// the image laid out as it is to be mapped, the sections and their
// protections, the words to move with the image, the entry notification and
// the exports. The loader (pe_loader.h) then maps the image without reading
// another header field.
//
// Every range is checked as `offset <= size && length <= size - offset`,
// which cannot wrap around.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kav::host {

// The largest file and image the loader takes (the module is about 10 KiB).
inline constexpr std::uint32_t PE_MAX_FILE_BYTES = 16u << 20;
inline constexpr std::uint32_t PE_MAX_IMAGE_BYTES = 16u << 20;
// The loader maps sections on pages of this size.
inline constexpr std::uint32_t PE_PAGE_BYTES = 0x1000;

// Section characteristics the loader acts on.
inline constexpr std::uint32_t PE_SCN_EXECUTE = 0x20000000;
inline constexpr std::uint32_t PE_SCN_READ = 0x40000000;
inline constexpr std::uint32_t PE_SCN_WRITE = 0x80000000;

struct PeSectionPlan {
    std::string name;               // printable form of the 8-byte name
    std::uint32_t rva = 0;          // a multiple of the section alignment
    std::uint32_t span = 0;         // virtual size rounded up to the alignment
    std::uint32_t characteristics = 0;
    bool executable() const { return (characteristics & PE_SCN_EXECUTE) != 0; }
};

struct PeExport {
    std::string name;               // empty for an export by ordinal only
    std::uint32_t ordinal = 0;
    std::uint32_t rva = 0;          // inside an executable section
};

struct PeLayout {
    std::uint32_t preferred_base = 0;
    std::uint32_t image_size = 0;   // SizeOfImage; the sections cover it up to the headers
    std::uint32_t headers_span = 0; // the headers' pages, up to the first section
    std::uint32_t entry_rva = 0;    // the entry notification, 0 when there is none
    std::vector<std::uint8_t> image;          // image_size bytes, as mapped at the preferred base
    std::vector<PeSectionPlan> sections;      // ascending and adjacent
    std::vector<std::uint32_t> relocations;   // RVAs of 32-bit words to move, ascending, disjoint
    std::vector<PeExport> exports;            // by ordinal
};

struct PeCheckOptions {
    // A nonzero CheckSum that does not match the file refuses it, unless
    // this is false.
    bool verify_checksum = true;
};

// Checks `file` as a 32-bit library for this host. Returns an empty string
// and fills `layout`, or returns why the file is refused ("FIELD VALUE:
// problem"). Pure: reads only `file`.
std::string check_pe(std::span<const std::uint8_t> file, const PeCheckOptions& options, PeLayout& layout);

// The PE image checksum of `file`: its 16-bit words summed with end-around
// carry, the 4 bytes at `checksum_offset` left out, plus the file's length.
std::uint32_t pe_checksum(std::span<const std::uint8_t> file, std::size_t checksum_offset);

}  // namespace kav::host
