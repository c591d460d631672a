// The function table that the builder hands to the host: twelve code
// addresses, the eleven numeric functions in slots 1 to 11. Slot 0 is never
// written. The block comes from the host's allocator and belongs to the host.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/host_access.h"

#include "catalog/functions.h"

namespace kav {

using CodeAddress = void (*)();

template <class F>
CodeAddress code(F* function) {
    return reinterpret_cast<CodeAddress>(function);
}

inline constexpr std::size_t FUNCTION_TABLE_SLOTS = 12;

struct FunctionTable {
    CodeAddress slots[FUNCTION_TABLE_SLOTS];
};

// Asks the host's allocator for a table and fills slots 1 to 11. Returns null
// when the allocator has nothing, or when no host context is bound yet.
FunctionTable* build_function_table();

// The same, with the slots filled by fill(slots): the body of each build's
// build_function_table (frame/function_table.cpp, or where the build has a
// table of variants, its file).
template <void (*fill)(CodeAddress*)>
inline FunctionTable* build_table() {
    using Allocate = void* (*)(const std::byte* allocator, std::uint32_t size, std::uint32_t kind);
    const std::byte* context = current_context();
    if (context == nullptr) return nullptr;
    const std::byte* allocator = host_address(context, Layout::context_allocator);
    auto allocate = host_read<Allocate>(allocator, Layout::allocator_allocate);
    auto* table = static_cast<FunctionTable*>(allocate(allocator, sizeof(FunctionTable), TABLE_ALLOCATION_KIND));
    if (table == nullptr) return nullptr;

    fill(table->slots);
    return table;
}

}  // namespace kav
