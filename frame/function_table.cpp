/*
 * Builds the host's table of function addresses in a block from the host's own allocator, found
 * through the bound context, and leaves the choice of entries to the build's fill_slots.
 */
#include "frame/function_table.h"

#include <cstdint>

#include "frame/host_access.h"
// fill_slots: frame/face/one_form/ or frame/face/arch/x86_64/, as the build
// chooses.
#include "slots.h"

namespace kav {

namespace {

using Allocate = void* (*)(const std::byte* allocator, std::uint32_t size, std::uint32_t kind);

}  // namespace

FunctionTable* build_function_table() {
    const std::byte* context = current_context();
    if (context == nullptr) return nullptr;
    const std::byte* allocator = host_address(context, Layout::context_allocator);
    auto allocate = host_read<Allocate>(allocator, Layout::allocator_allocate);
    // Twelve addresses take 48 bytes on the 32-bit host and 96 with 8-byte addresses.
    auto* table = static_cast<FunctionTable*>(allocate(allocator, sizeof(FunctionTable), TABLE_ALLOCATION_KIND));
    if (table == nullptr) return nullptr;

    // The block is not cleared first, so slot 0 keeps whatever the allocator left there.
    fill_slots(table->slots);
    return table;
}

}  // namespace kav
