// libFuzzer target kav_pe_fuzz: any bytes as a library file, through the
// loader's checks (host/pe_image.cpp), with and without the checksum test.
// The sanitizers watch every read of the file and of the laid-out image; a
// file the checks accept must also give the loader a layout it can map
// without another check: the properties below, and its relocations applied
// to the image in place.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "host/pe_image.h"

namespace {

using kav::host::PeLayout;

void require(bool condition) {
    if (!condition) std::abort();
}

// What load_pe relies on in an accepted layout.
void check_layout(const PeLayout& layout) {
    require(layout.image.size() == layout.image_size && layout.image_size > 0);
    require(layout.headers_span % kav::host::PE_PAGE_BYTES == 0 && layout.headers_span > 0);
    std::uint64_t next = layout.headers_span;
    for (const kav::host::PeSectionPlan& s : layout.sections) {
        require(s.rva == next && s.span > 0 && s.span % kav::host::PE_PAGE_BYTES == 0);
        next += s.span;
    }
    require(next == layout.image_size);
    std::uint64_t previous_end = 0;
    for (std::uint32_t target : layout.relocations) {
        require(target >= previous_end && target >= layout.headers_span && target <= layout.image_size - 4);
        previous_end = std::uint64_t{target} + 4;
    }
    auto executable = [&layout](std::uint32_t rva) {
        for (const kav::host::PeSectionPlan& s : layout.sections)
            if (rva >= s.rva && rva - s.rva < s.span) return s.executable();
        return false;
    };
    require(layout.entry_rva == 0 || executable(layout.entry_rva));
    for (const kav::host::PeExport& e : layout.exports) require(executable(e.rva) && e.ordinal >= 1);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (bool verify : {true, false}) {
        kav::host::PeCheckOptions options;
        options.verify_checksum = verify;
        PeLayout layout;
        const std::string refusal = kav::host::check_pe({data, size}, options, layout);
        if (!refusal.empty()) {
            require(layout.image.empty());
            continue;
        }
        check_layout(layout);
        // Move the image as the loader does.
        for (std::uint32_t target : layout.relocations) {
            std::uint32_t word;
            std::memcpy(&word, layout.image.data() + target, 4);
            word += 0x2A000000;
            std::memcpy(layout.image.data() + target, &word, 4);
        }
    }
    return 0;
}
