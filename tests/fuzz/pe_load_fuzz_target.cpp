// libFuzzer target kav_pe_load_fuzz: any bytes as a library file through the
// whole 32-bit loader (host/pe_loader.cpp), natively: checked, mapped below
// 4 GiB at the test host's address, moved by its relocations, its pages
// protected, its exports looked up, and unmapped. A file the loader takes
// must be laid out as check_pe planned it: every readable byte of the image
// as planned, but the relocated words, each moved by exactly the distance
// from the preferred base; every export inside the image; nothing left
// mapped after the unload (the next load at the same address would fail).
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/pe_image.h"
#include "host/pe_loader.h"

namespace {

using namespace kav::host;

// Where the test host maps the library (host/module_loader.cpp).
constexpr std::uintptr_t PLACEMENT = 0x3A000000;

int file = -1;
std::string path;

void require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "\nkav_pe_load_fuzz: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The bytes go to the loader as a file: a memory file, named by its
    // descriptor.
    file = memfd_create("kav_pe_load_fuzz", 0);
    require(file >= 0, "no memory file");
    path = "/proc/self/fd/" + std::to_string(file);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    require(ftruncate(file, 0) == 0 && pwrite(file, data, size, 0) == static_cast<ssize_t>(size),
            "cannot write the memory file");
    for (bool verify : {true, false}) {
        PeCheckOptions options;
        options.verify_checksum = verify;
        PeLayout layout;
        const bool planned = check_pe({data, size}, options, layout).empty();
        PeImage image;
        std::string error;
        const bool loaded = load_pe(path, PLACEMENT, options, image, error);
        require(loaded == planned || (!loaded && error.find("cannot map") != std::string::npos),
                "the loader and its checks disagree");
        if (!loaded) {
            require(image.base == nullptr && !error.empty(), "a refusal without a message, or with an image");
            continue;
        }
        require(reinterpret_cast<std::uintptr_t>(image.base) == PLACEMENT, "the image is not where it was asked");
        require(image.size == layout.image_size && image.relocations_applied == layout.relocations.size(),
                "the image is not the planned one");
        const std::uint32_t delta = static_cast<std::uint32_t>(PLACEMENT) - layout.preferred_base;
        // The readable sections' bytes: as planned, the relocated words moved.
        std::vector<std::uint8_t> expected = layout.image;
        for (std::uint32_t target : layout.relocations) {
            std::uint32_t word;
            std::memcpy(&word, expected.data() + target, 4);
            word += delta;
            std::memcpy(expected.data() + target, &word, 4);
        }
        require(std::memcmp(image.base, expected.data(), layout.headers_span) == 0, "the headers are not the planned ones");
        for (const PeSectionPlan& s : layout.sections) {
            if ((s.characteristics & PE_SCN_READ) == 0) continue;
            require(std::memcmp(image.base + s.rva, expected.data() + s.rva, s.span) == 0,
                    "a section's bytes are not the planned ones, relocated");
        }
        for (const PeExport& e : image.exports) {
            require(e.rva < image.size, "an export outside the image");
            if (!e.name.empty()) {
                std::uint32_t ordinal = 0;
                require(pe_export(image, e.name.c_str(), &ordinal) != nullptr && ordinal >= 1, "an export not found");
            }
        }
        unload_pe(image);
        require(image.base == nullptr, "the image is still held");
    }
    return 0;
}
