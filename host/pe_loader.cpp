/*
 * Turns a library file into an image that can be called in this process. load_pe has check_pe
 * validate and lay out the bytes, copies the result into fresh writable memory, adjusts the
 * relocated words there, and only then narrows the page protections and fills the PeImage. Exports
 * and the entry notification are offsets from that image's base, so they can be used only between
 * a successful load_pe and unload_pe. Loading runs no library code; the caller does that through
 * pe_notify.
 */
#include "host/pe_loader.h"

#include <sys/mman.h>

#include <cerrno>
#include <cstring>

#include "host/module_file.h"

namespace kav::host {

namespace {

// A section with none of the three bits becomes inaccessible; 0x60000000, for example, gives read
// and execute.
int protection(std::uint32_t characteristics) {
    int prot = PROT_NONE;
    if (characteristics & PE_SCN_READ) prot |= PROT_READ;
    if (characteristics & PE_SCN_WRITE) prot |= PROT_WRITE;
    if (characteristics & PE_SCN_EXECUTE) prot |= PROT_EXEC;
    return prot;
}

bool fail(std::string& error, const std::string& message) {
    error = message;
    return false;
}

}  // namespace

bool load_pe(const std::string& path, std::uintptr_t placement, const PeCheckOptions& options, PeImage& image,
             std::string& error) {
    std::vector<std::uint8_t> file;
    if (!read_module_file(path, PE_MAX_FILE_BYTES, file, error)) return false;
    PeLayout layout;
    std::string refusal = check_pe(file, options, layout);
    if (!refusal.empty()) return fail(error, path + ": " + refusal);

    // Map somewhere other than the preferred base.
    void* want = reinterpret_cast<void*>(placement);
    // A wanted address must not replace a mapping already there; with placement 0 the kernel
    // chooses.
    int flags = MAP_PRIVATE | MAP_ANONYMOUS | (placement ? MAP_FIXED_NOREPLACE : 0);
    void* mapped = mmap(want, layout.image_size, PROT_READ | PROT_WRITE, flags, -1, 0);
    if (mapped == MAP_FAILED) return fail(error, path + ": cannot map the image: " + std::strerror(errno));
    if (reinterpret_cast<std::uintptr_t>(mapped) == layout.preferred_base) {
        // The first mapping still occupies the preferred base here, so the kernel cannot hand out
        // that address again. Unmapping first would allow it.
        void* again = mmap(nullptr, layout.image_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        munmap(mapped, layout.image_size);
        if (again == MAP_FAILED) return fail(error, path + ": cannot map the image: " + std::strerror(errno));
        mapped = again;
    }
    auto* base = static_cast<std::uint8_t*>(mapped);
    std::memcpy(base, layout.image.data(), layout.image_size);

    // Base relocations: every target is a checked word inside a section.
    const auto delta = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(base) - layout.preferred_base);
    // The delta wraps modulo 2^32, so moving down works too: from 0x10000000 to 0x0F000000 it is
    // 0xFF000000, and the word 0x10001234 becomes 0x0F001234.
    for (std::uint32_t target : layout.relocations) {
        std::uint32_t value;
        std::memcpy(&value, base + target, 4);
        value += delta;
        std::memcpy(base + target, &value, 4);
    }

    // Protections as the sections ask; the headers become read-only. The
    // sections are whole pages and cover the image after the headers.
    bool protected_ok = mprotect(base, layout.headers_span, PROT_READ) == 0;
    for (const PeSectionPlan& s : layout.sections)
        protected_ok = protected_ok && mprotect(base + s.rva, s.span, protection(s.characteristics)) == 0;
    if (!protected_ok) {
        // munmap may change errno, so the failed mprotect's value is kept first.
        int saved = errno;
        munmap(base, layout.image_size);
        return fail(error, path + ": cannot protect the image's pages: " + std::strerror(saved));
    }

    // The caller's PeImage is written only after every step has succeeded. Its old base is
    // overwritten without being unmapped.
    image.base = base;
    image.size = layout.image_size;
    image.preferred_base = layout.preferred_base;
    image.entry_rva = layout.entry_rva;
    image.relocations_applied = static_cast<std::uint32_t>(layout.relocations.size());
    image.sections = std::move(layout.sections);
    image.exports = std::move(layout.exports);
    return true;
}

std::uint32_t pe_export_count(const PeImage& image) {
    std::uint32_t count = 0;
    for (const PeExport& e : image.exports) count += e.name.empty() ? 0 : 1;
    return count;
}

void* pe_export(const PeImage& image, const char* name, std::uint32_t* ordinal) {
    for (const PeExport& e : image.exports) {
        // Exports by ordinal have empty names; skipping them keeps a search for "" from matching
        // one.
        if (e.name.empty() || e.name != name) continue;
        if (ordinal) *ordinal = e.ordinal;
        return image.base + e.rva;
    }
    return nullptr;
}

int pe_notify(const PeImage& image, std::uint32_t reason) {
    if (image.entry_rva == 0) return 1;
    using Entry = int(__attribute__((stdcall)) *)(void*, std::uint32_t, void*);
    auto entry = reinterpret_cast<Entry>(image.base + image.entry_rva);
    return entry(image.base, reason, nullptr);
}

// The reset makes a second call harmless, but addresses obtained from pe_export are dead
// afterwards.
void unload_pe(PeImage& image) {
    if (image.base) munmap(image.base, image.size);
    image = PeImage{};
}

}  // namespace kav::host
