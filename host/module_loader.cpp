/*
 * Gives the host one interface for opening, notifying and closing a module, with three
 * implementations chosen at compile time: the PE loader on i386, a module linked into the program,
 * or the dynamic linker. A successful open sets mcn_main, and the two loading builds also record
 * the image bounds, its code ranges and the handle that close_module later releases. contains and
 * in_code judge addresses against those recorded bounds.
 */
#include "host/module_loader.h"

#include "host/module_file.h"
#include "host/pe_image.h"

#if defined(__i386__)
#include "host/pe_loader.h"
#elif defined(KAV_LINKED_MODULE)
#include "frame/entry.h"
#else
#include <dlfcn.h>
#include <link.h>
#endif

namespace kav::host {

bool LoadedModule::contains(const void* address, std::size_t bytes) const {
    if (image_size == 0) return true;
    auto a = reinterpret_cast<std::uintptr_t>(address);
    // Works with the offset from the base and the room left after it, so no sum can wrap. With
    // base 0x3A000000 and size 0x5000, address 0x3A004FF0 leaves 0x10 bytes: 16 pass, 17 do not.
    return a >= image_base && a - image_base <= image_size && bytes <= image_size - (a - image_base);
}

bool LoadedModule::in_code(const void* address) const {
    if (image_size == 0) return true;
    auto a = reinterpret_cast<std::uintptr_t>(address);
    for (const AddressRange& r : code)
        if (a >= r.begin && a < r.end) return true;
    return false;
}

#if defined(__i386__)

namespace {
// Somewhere well away from the library's preferred base.
constexpr std::uintptr_t PLACEMENT = 0x3A000000;
}  // namespace

bool open_module(const std::string& path, LoadedModule& module, std::string& error, const OpenOptions& options) {
    // The image must outlive this call as module.handle, so it lives on the heap. Both failure
    // paths delete it; after success close_module does.
    auto* image = new PeImage;
    PeCheckOptions check;
    check.verify_checksum = options.verify_checksum;
    if (!load_pe(path, PLACEMENT, check, *image, error)) {
        delete image;
        return false;
    }
    std::uint32_t ordinal = 0;
    void* entry = pe_export(*image, "mcn_main", &ordinal);
    if (entry == nullptr) {
        error = path + ": no export mcn_main";
        // The load succeeded by now, so the image has to be unloaded before its record goes. After
        // a failed load_pe only the record is deleted.
        unload_pe(*image);
        delete image;
        return false;
    }
    module.mcn_main = reinterpret_cast<McnMain>(entry);
    module.image_base = reinterpret_cast<std::uintptr_t>(image->base);
    module.image_size = image->size;
    module.preferred_base = image->preferred_base;
    module.export_ordinal = ordinal;
    module.export_count = pe_export_count(*image);
    // Ranges are appended, so the module should come in empty. They use the span of each section,
    // not its exact size.
    for (const PeSectionPlan& s : image->sections)
        if (s.executable()) module.code.push_back({module.image_base + s.rva, module.image_base + s.rva + s.span});
    module.is_pe = true;
    module.handle = image;
    return true;
}

int notify_module(const LoadedModule& module, std::uint32_t reason) {
    // Needs an open module: the handle is dereferenced without the null test that entry_point and
    // close_module make.
    return pe_notify(*static_cast<PeImage*>(module.handle), reason);
}

const void* entry_point(const LoadedModule& module) {
    const auto* image = static_cast<const PeImage*>(module.handle);
    return image && image->entry_rva ? image->base + image->entry_rva : nullptr;
}

void close_module(LoadedModule& module) {
    if (auto* image = static_cast<PeImage*>(module.handle)) {
        unload_pe(*image);
        delete image;
    }
    // Clearing the handle means a second close finds null and releases nothing.
    module = LoadedModule{};
}

#elif defined(KAV_LINKED_MODULE)

// A static program (the cross-built test programs) cannot load a shared
// library: it links the module's objects in, and opening a module hands back
// the mcn_main linked in, whatever the path says.
bool open_module(const std::string&, LoadedModule& module, std::string&, const OpenOptions&) {
    module = LoadedModule{};
    module.mcn_main = &mcn_main;
    return true;
}

int notify_module(const LoadedModule&, std::uint32_t) { return 1; }

const void* entry_point(const LoadedModule&) { return nullptr; }

void close_module(LoadedModule& module) { module = LoadedModule{}; }

#else

namespace {

// The loaded segments of the library that holds `symbol`.
struct SegmentSearch {
    std::uintptr_t symbol;
    LoadedModule* module;
    bool found = false;
};

// Called by dl_iterate_phdr once per loaded object. Returning 0 moves on to the next object;
// returning 1 ends the walk once the one holding the symbol is recorded.
int find_segments(dl_phdr_info* info, std::size_t, void* data) {
    auto* search = static_cast<SegmentSearch*>(data);
    std::uintptr_t low = UINTPTR_MAX, high = 0;
    std::vector<AddressRange> code;
    bool holds = false;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& p = info->dlpi_phdr[i];
        if (p.p_type != PT_LOAD) continue;
        // p_vaddr is relative to where the object was loaded, so dlpi_addr has to be added to get
        // a real address.
        std::uintptr_t begin = info->dlpi_addr + p.p_vaddr, end = begin + p.p_memsz;
        low = std::min(low, begin);
        high = std::max(high, end);
        if (p.p_flags & PF_X) code.push_back({begin, end});
        holds = holds || (search->symbol >= begin && search->symbol < end);
    }
    if (!holds) return 0;
    search->module->image_base = low;
    search->module->image_size = static_cast<std::uint32_t>(high - low);
    search->module->code = std::move(code);
    search->found = true;
    return 1;
}

}  // namespace

bool open_module(const std::string& path, LoadedModule& module, std::string& error, const OpenOptions&) {
    if (!check_module_file(path, PE_MAX_FILE_BYTES, error)) return false;
    // The dynamic linker searches the library path for a name without a slash.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    // RTLD_NOW makes an unresolved function fail here, with a message, instead of at some later
    // call.
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        error = dlerror();
        return false;
    }
    void* entry = dlsym(handle, "mcn_main");
    if (entry == nullptr) {
        error = path + ": no symbol mcn_main";
        dlclose(handle);
        return false;
    }
    module.mcn_main = reinterpret_cast<McnMain>(entry);
    module.handle = handle;
    SegmentSearch search{reinterpret_cast<std::uintptr_t>(entry), &module};
    dl_iterate_phdr(find_segments, &search);
    if (!search.found) {
        error = path + ": mcn_main lies in no loaded segment";
        // The handle was stored before the search, so close_module can both release the library
        // and clear the fields already set.
        close_module(module);
        return false;
    }
    return true;
}

int notify_module(const LoadedModule&, std::uint32_t) { return 1; }

const void* entry_point(const LoadedModule&) { return nullptr; }

void close_module(LoadedModule& module) {
    if (module.handle) dlclose(module.handle);
    module = LoadedModule{};
}

#endif

}  // namespace kav::host
