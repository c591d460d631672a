// Loading the module: the 32-bit library through the PE loader (32-bit host
// only), the native library through the dynamic linker.
#pragma once

#include <cstdint>
#include <string>

#include "frame/image_info.h"

namespace kav::host {

using McnMain = const ImageInfo* (*)(const void* host_context, std::uint32_t host_word);

struct LoadedModule {
    McnMain mcn_main = nullptr;
    std::uintptr_t image_base = 0;   // the PE image's base; 0 for the native library
    std::uint32_t image_size = 0;
    std::uint32_t preferred_base = 0;
    std::uint32_t export_ordinal = 0;
    std::uint32_t export_count = 0;
    bool is_pe = false;
    void* handle = nullptr;          // loader's own handle
};

// Opens the module at `path`: a PE image on the 32-bit host, a shared
// library otherwise, or, in a program built with KAV_LINKED_MODULE, the
// module linked into the program (the path is not used). Returns false with
// a message on error.
bool open_module(const std::string& path, LoadedModule& module, std::string& error);

// The entry notification (PE images only): process attach 1, detach 0,
// thread attach 2, thread detach 3.
int notify_module(const LoadedModule& module, std::uint32_t reason);

void close_module(LoadedModule& module);

}  // namespace kav::host
