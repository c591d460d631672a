// A small loader for the 32-bit library: checks the whole file first
// (pe_image.h), then maps the checked image at an address of our choosing,
// moves it there by its base relocations, protects its pages as its sections
// ask, and calls the library's entry notification.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/pe_image.h"

namespace kav::host {

struct PeImage {
    std::uint8_t* base = nullptr;       // where the image is mapped
    std::uint32_t size = 0;             // SizeOfImage
    std::uint32_t preferred_base = 0;   // ImageBase from the file
    std::uint32_t entry_rva = 0;        // AddressOfEntryPoint, 0 when there is none
    std::uint32_t relocations_applied = 0;
    std::vector<PeSectionPlan> sections;
    std::vector<PeExport> exports;
};

// Loads the file at `path`. `placement` is the address wanted for the image
// (0: anywhere); the image is never placed at its preferred base, so that the
// relocations are always exercised. Returns false with a message on error:
// for a file that check_pe refuses, the path and the refusal.
bool load_pe(const std::string& path, std::uintptr_t placement, const PeCheckOptions& options, PeImage& image,
             std::string& error);

// The address of the export `name`, or null. `ordinal` receives its ordinal.
void* pe_export(const PeImage& image, const char* name, std::uint32_t* ordinal = nullptr);

// Number of exports by name.
std::uint32_t pe_export_count(const PeImage& image);

// Calls the entry notification (stdcall: module handle, reason, reserved);
// 1 when the image has none.
int pe_notify(const PeImage& image, std::uint32_t reason);

void unload_pe(PeImage& image);

}  // namespace kav::host
