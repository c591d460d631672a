// The function table that the builder hands to the host: twelve code
// addresses, the eleven numeric functions in slots 1 to 11. Slot 0 is never
// written. The block comes from the host's allocator and belongs to the host.
#pragma once

#include <cstddef>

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

}  // namespace kav
