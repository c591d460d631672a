#include "host/pe_loader.h"

#include <sys/mman.h>

#include <cstring>
#include <fstream>
#include <iterator>

namespace kav::host {

namespace {

template <class T>
T read_at(const std::vector<std::uint8_t>& file, std::size_t offset) {
    T value{};
    if (offset + sizeof value <= file.size()) std::memcpy(&value, file.data() + offset, sizeof value);
    return value;
}

template <class T>
T image_read(const PeImage& image, std::uint32_t rva) {
    T value;
    std::memcpy(&value, image.base + rva, sizeof value);
    return value;
}

constexpr std::uint32_t SCN_EXECUTE = 0x20000000;
constexpr std::uint32_t SCN_READ = 0x40000000;
constexpr std::uint32_t SCN_WRITE = 0x80000000;

constexpr int DIR_EXPORT = 0;
constexpr int DIR_IMPORT = 1;
constexpr int DIR_BASERELOC = 5;

struct Directory {
    std::uint32_t rva;
    std::uint32_t size;
};

struct Headers {
    std::uint32_t pe_offset;
    std::uint16_t section_count;
    std::uint32_t optional_offset;
    std::uint16_t optional_size;
    std::uint32_t image_base;
    std::uint32_t section_alignment;
    std::uint32_t size_of_image;
    std::uint32_t size_of_headers;
    std::uint32_t entry_rva;
    std::uint32_t directory_count;
};

Directory directory(const std::vector<std::uint8_t>& file, const Headers& h, int index) {
    if (static_cast<std::uint32_t>(index) >= h.directory_count) return {0, 0};
    std::size_t at = h.optional_offset + 96 + 8 * index;
    return {read_at<std::uint32_t>(file, at), read_at<std::uint32_t>(file, at + 4)};
}

bool fail(std::string& error, const std::string& message) {
    error = message;
    return false;
}

}  // namespace

bool load_pe(const std::string& path, std::uintptr_t placement, PeImage& image, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail(error, "cannot open " + path);
    std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    if (read_at<std::uint16_t>(file, 0) != 0x5A4D) return fail(error, path + ": not an MZ file");
    Headers h{};
    h.pe_offset = read_at<std::uint32_t>(file, 0x3C);
    if (read_at<std::uint32_t>(file, h.pe_offset) != 0x00004550) return fail(error, path + ": no PE signature");
    if (read_at<std::uint16_t>(file, h.pe_offset + 4) != 0x014C) return fail(error, path + ": not an i386 image");
    h.section_count = read_at<std::uint16_t>(file, h.pe_offset + 6);
    h.optional_size = read_at<std::uint16_t>(file, h.pe_offset + 20);
    h.optional_offset = h.pe_offset + 24;
    if (read_at<std::uint16_t>(file, h.optional_offset) != 0x010B) return fail(error, path + ": not PE32");
    h.entry_rva = read_at<std::uint32_t>(file, h.optional_offset + 16);
    h.image_base = read_at<std::uint32_t>(file, h.optional_offset + 28);
    h.section_alignment = read_at<std::uint32_t>(file, h.optional_offset + 32);
    h.size_of_image = read_at<std::uint32_t>(file, h.optional_offset + 56);
    h.size_of_headers = read_at<std::uint32_t>(file, h.optional_offset + 60);
    h.directory_count = read_at<std::uint32_t>(file, h.optional_offset + 92);
    if (h.size_of_image == 0 || h.size_of_headers > file.size()) return fail(error, path + ": bad header sizes");

    Directory imports = directory(file, h, DIR_IMPORT);
    if (imports.rva != 0 || imports.size != 0) return fail(error, path + ": the image has an import directory");

    // Map somewhere other than the preferred base.
    void* want = reinterpret_cast<void*>(placement);
    int flags = MAP_PRIVATE | MAP_ANONYMOUS | (placement ? MAP_FIXED_NOREPLACE : 0);
    void* mapped = mmap(want, h.size_of_image, PROT_READ | PROT_WRITE, flags, -1, 0);
    if (mapped == MAP_FAILED) return fail(error, "cannot map the image");
    if (reinterpret_cast<std::uintptr_t>(mapped) == h.image_base) {
        void* again = mmap(nullptr, h.size_of_image, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        munmap(mapped, h.size_of_image);
        if (again == MAP_FAILED) return fail(error, "cannot map the image");
        mapped = again;
    }
    image.base = static_cast<std::uint8_t*>(mapped);
    image.size = h.size_of_image;
    image.preferred_base = h.image_base;
    image.entry_rva = h.entry_rva;
    std::memcpy(image.base, file.data(), h.size_of_headers);

    std::size_t table = h.optional_offset + h.optional_size;
    for (unsigned i = 0; i < h.section_count; ++i) {
        std::size_t at = table + 40 * i;
        char name[9] = {};
        std::memcpy(name, file.data() + at, 8);
        std::uint32_t virtual_size = read_at<std::uint32_t>(file, at + 8);
        std::uint32_t rva = read_at<std::uint32_t>(file, at + 12);
        std::uint32_t raw_size = read_at<std::uint32_t>(file, at + 16);
        std::uint32_t raw_offset = read_at<std::uint32_t>(file, at + 20);
        std::uint32_t characteristics = read_at<std::uint32_t>(file, at + 36);
        std::uint32_t size = virtual_size ? virtual_size : raw_size;
        if (rva + size > h.size_of_image || raw_offset + std::min(raw_size, size) > file.size()) {
            unload_pe(image);
            return fail(error, path + ": section " + name + " out of bounds");
        }
        if (raw_size) std::memcpy(image.base + rva, file.data() + raw_offset, std::min(raw_size, size));
        image.sections.push_back({name, rva, size, characteristics});
    }

    // Base relocations: only HIGHLOW (and padding) occur in a 32-bit image.
    std::uint32_t delta = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(image.base)) - h.image_base;
    Directory relocs = directory(file, h, DIR_BASERELOC);
    for (std::uint32_t at = relocs.rva; at < relocs.rva + relocs.size;) {
        std::uint32_t page = image_read<std::uint32_t>(image, at);
        std::uint32_t block_size = image_read<std::uint32_t>(image, at + 4);
        if (block_size < 8) break;
        for (std::uint32_t e = 8; e < block_size; e += 2) {
            std::uint16_t entry = image_read<std::uint16_t>(image, at + e);
            unsigned type = entry >> 12;
            std::uint32_t target = page + (entry & 0x0FFF);
            if (type == 0) continue;
            if (type != 3 || target + 4 > image.size) {
                unload_pe(image);
                return fail(error, path + ": unsupported base relocation");
            }
            std::uint32_t value = image_read<std::uint32_t>(image, target) + delta;
            std::memcpy(image.base + target, &value, 4);
            ++image.relocations_applied;
        }
        at += block_size;
    }

    // Protections as the sections ask; the headers become read-only.
    std::uint32_t page_size = 4096;
    mprotect(image.base, (h.size_of_headers + page_size - 1) / page_size * page_size, PROT_READ);
    for (const PeSection& s : image.sections) {
        int prot = 0;
        if (s.characteristics & SCN_READ) prot |= PROT_READ;
        if (s.characteristics & SCN_WRITE) prot |= PROT_WRITE;
        if (s.characteristics & SCN_EXECUTE) prot |= PROT_EXEC;
        std::uint32_t length = (s.size + page_size - 1) / page_size * page_size;
        if (mprotect(image.base + s.rva, length, prot) != 0) {
            unload_pe(image);
            return fail(error, path + ": cannot protect section " + s.name);
        }
    }
    return true;
}

std::uint32_t pe_export_count(const PeImage& image) {
    std::uint32_t pe = image_read<std::uint32_t>(image, 0x3C);
    std::uint32_t rva = image_read<std::uint32_t>(image, pe + 24 + 96 + 8 * DIR_EXPORT);
    return rva ? image_read<std::uint32_t>(image, rva + 24) : 0;
}

void* pe_export(const PeImage& image, const char* name, std::uint32_t* ordinal) {
    std::uint32_t pe = image_read<std::uint32_t>(image, 0x3C);
    std::uint32_t rva = image_read<std::uint32_t>(image, pe + 24 + 96 + 8 * DIR_EXPORT);
    if (rva == 0) return nullptr;
    std::uint32_t ordinal_base = image_read<std::uint32_t>(image, rva + 16);
    std::uint32_t function_count = image_read<std::uint32_t>(image, rva + 20);
    std::uint32_t name_count = image_read<std::uint32_t>(image, rva + 24);
    std::uint32_t functions = image_read<std::uint32_t>(image, rva + 28);
    std::uint32_t names = image_read<std::uint32_t>(image, rva + 32);
    std::uint32_t ordinals = image_read<std::uint32_t>(image, rva + 36);
    for (std::uint32_t i = 0; i < name_count; ++i) {
        const char* candidate = reinterpret_cast<const char*>(image.base + image_read<std::uint32_t>(image, names + 4 * i));
        if (std::strcmp(candidate, name) != 0) continue;
        std::uint16_t index = image_read<std::uint16_t>(image, ordinals + 2 * i);
        if (index >= function_count) return nullptr;
        if (ordinal) *ordinal = ordinal_base + index;
        return image.base + image_read<std::uint32_t>(image, functions + 4 * index);
    }
    return nullptr;
}

int pe_notify(const PeImage& image, std::uint32_t reason) {
    using Entry = int(__attribute__((stdcall)) *)(void*, std::uint32_t, void*);
    auto entry = reinterpret_cast<Entry>(image.base + image.entry_rva);
    return entry(image.base, reason, nullptr);
}

void unload_pe(PeImage& image) {
    if (image.base) munmap(image.base, image.size);
    image = PeImage{};
}

}  // namespace kav::host
