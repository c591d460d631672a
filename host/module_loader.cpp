#include "host/module_loader.h"

#if defined(__i386__)
#include "host/pe_loader.h"
#elif defined(KAV_LINKED_MODULE)
#include "frame/entry.h"
#else
#include <dlfcn.h>
#endif

namespace kav::host {

#if defined(__i386__)

namespace {
// Somewhere well away from the library's preferred base.
constexpr std::uintptr_t PLACEMENT = 0x3A000000;
}  // namespace

bool open_module(const std::string& path, LoadedModule& module, std::string& error) {
    auto* image = new PeImage;
    if (!load_pe(path, PLACEMENT, *image, error)) {
        delete image;
        return false;
    }
    std::uint32_t ordinal = 0;
    void* entry = pe_export(*image, "mcn_main", &ordinal);
    if (entry == nullptr) {
        error = path + ": no export mcn_main";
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
    module.is_pe = true;
    module.handle = image;
    return true;
}

int notify_module(const LoadedModule& module, std::uint32_t reason) {
    return pe_notify(*static_cast<PeImage*>(module.handle), reason);
}

void close_module(LoadedModule& module) {
    if (auto* image = static_cast<PeImage*>(module.handle)) {
        unload_pe(*image);
        delete image;
    }
    module = LoadedModule{};
}

#elif defined(KAV_LINKED_MODULE)

// A static program (the cross-built test programs) cannot load a shared
// library: it links the module's objects in, and opening a module hands back
// the mcn_main linked in, whatever the path says.
bool open_module(const std::string&, LoadedModule& module, std::string&) {
    module = LoadedModule{};
    module.mcn_main = &mcn_main;
    return true;
}

int notify_module(const LoadedModule&, std::uint32_t) { return 1; }

void close_module(LoadedModule& module) { module = LoadedModule{}; }

#else

bool open_module(const std::string& path, LoadedModule& module, std::string& error) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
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
    return true;
}

int notify_module(const LoadedModule&, std::uint32_t) { return 1; }

void close_module(LoadedModule& module) {
    if (module.handle) dlclose(module.handle);
    module = LoadedModule{};
}

#endif

}  // namespace kav::host
