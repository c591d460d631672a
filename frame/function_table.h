// The function table that the builder hands to the host: twelve code
// addresses, the eleven numeric functions in slots 1 to 11. Slot 0 is never
// written. The block comes from the host's allocator and belongs to the host.
#pragma once

#include <cstddef>

namespace kav {

using CodeAddress = void (*)();

inline constexpr std::size_t FUNCTION_TABLE_SLOTS = 12;

struct FunctionTable {
    CodeAddress slots[FUNCTION_TABLE_SLOTS];
};

// Slot numbers.
enum Slot : unsigned {
    SLOT_ABS = 1,
    SLOT_CEIL = 2,
    SLOT_FLOOR = 3,
    SLOT_SNAP = 4,
    SLOT_INT = 5,
    SLOT_MOD = 6,
    SLOT_RECIP = 7,
    SLOT_ROUND = 8,
    SLOT_SIGN = 9,
    SLOT_SQRT = 10,
    SLOT_TRUNC_LEN = 11,
};

// Asks the host's allocator for a table and fills slots 1 to 11. Returns null
// when the allocator has nothing, or when no host context is bound yet.
FunctionTable* build_function_table();

}  // namespace kav
