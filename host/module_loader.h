// Loading the module: the 32-bit library through the PE loader (32-bit host
// only), the native library through the dynamic linker.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "frame/image_info.h"

namespace kav::host {

using McnMain = const ImageInfo* (*)(const void* host_context, std::uint32_t host_word);

struct AddressRange {
    std::uintptr_t begin = 0, end = 0;
};

struct LoadedModule {
    McnMain mcn_main = nullptr;
    std::uintptr_t image_base = 0;   // where the image (or the library's lowest segment) lies
    std::uint32_t image_size = 0;
    std::uint32_t preferred_base = 0;  // PE images only
    std::uint32_t export_ordinal = 0;
    std::uint32_t export_count = 0;
    std::vector<AddressRange> code;  // the executable parts of the image
    bool is_pe = false;
    void* handle = nullptr;          // loader's own handle

    // [address, address + bytes) lies inside the image; `address` lies in
    // its code. A module linked into this program (image_size 0: a fuzz
    // target's) has no image to hold these to, and passes both.
    bool contains(const void* address, std::size_t bytes) const;
    bool in_code(const void* address) const;
};

struct OpenOptions {
    // A PE image whose nonzero CheckSum does not match is refused, unless
    // this is false.
    bool verify_checksum = true;
};

// Opens the module at `path`: a PE image on the 32-bit host, a shared
// library otherwise, or, in a program built with KAV_LINKED_MODULE, the
// module linked into the program (the path is not used). Nothing of it runs
// yet. Returns false with a message on error. A path without a slash names a
// file in the current folder.
bool open_module(const std::string& path, LoadedModule& module, std::string& error, const OpenOptions& options = {});

// The entry notification (PE images only): process attach 1, detach 0,
// thread attach 2, thread detach 3.
int notify_module(const LoadedModule& module, std::uint32_t reason);
// The entry notification's code (a stdcall function of three words: the
// image, the reason, a reserved null), or null where there is none to call.
const void* entry_point(const LoadedModule& module);

void close_module(LoadedModule& module);

}  // namespace kav::host
