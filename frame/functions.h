// The module's eleven numeric functions: the one list that the table
// builder, the hosts, kavhost, the test runners and the library's face read.
//
//   X(SLOT, CONSTANT, NAME, FORM, FEWEST, MOST)
//
// SLOT is the function's slot in the function table; CONSTANT names it
// there (SLOT_CONSTANT); NAME is the name users write (kavhost's, the
// library's kav_NAME) and the module's own function num_NAME; FORM is the
// calling form (Value: the value and the result's address; Block: the host's
// argument block and the result's address); FEWEST and MOST are the numbers
// of operands a call may give (rounding to a unit takes one or two).
#pragma once

#include <cstdint>
#include <string_view>

#define KAV_FUNCTIONS(X)                         \
    X(1, ABS, abs, Value, 1, 1)                  \
    X(2, CEIL, ceil, Value, 1, 1)                \
    X(3, FLOOR, floor, Value, 1, 1)              \
    X(4, SNAP, snap, Value, 1, 1)                \
    X(5, INT, int, Value, 1, 1)                  \
    X(6, MOD, mod, Block, 2, 2)                  \
    X(7, RECIP, recip, Value, 1, 1)              \
    X(8, ROUND, round, Block, 1, 2)              \
    X(9, SIGN, sign, Value, 1, 1)                \
    X(10, SQRT, sqrt, Value, 1, 1)               \
    X(11, TRUNC_LEN, trunc_len, Block, 2, 2)

namespace kav {

enum class CallingForm : std::uint8_t { Value, Block };

struct FunctionInfo {
    unsigned slot;
    const char* name;
    CallingForm form;
    int fewest_operands, most_operands;
};

// Slot numbers.
enum Slot : unsigned {
#define KAV_SLOT_CONSTANT(slot, constant, name, form, fewest, most) SLOT_##constant = slot,
    KAV_FUNCTIONS(KAV_SLOT_CONSTANT)
#undef KAV_SLOT_CONSTANT
};

inline constexpr FunctionInfo FUNCTIONS[] = {
#define KAV_FUNCTION_INFO(slot, constant, name, form, fewest, most) {slot, #name, CallingForm::form, fewest, most},
    KAV_FUNCTIONS(KAV_FUNCTION_INFO)
#undef KAV_FUNCTION_INFO
};

// The function in a slot, or null for a slot that holds none.
constexpr const FunctionInfo* function_at(unsigned slot) {
    for (const FunctionInfo& f : FUNCTIONS)
        if (f.slot == slot) return &f;
    return nullptr;
}

// The function with a name, or null.
constexpr const FunctionInfo* function_named(std::string_view name) {
    for (const FunctionInfo& f : FUNCTIONS)
        if (name == f.name) return &f;
    return nullptr;
}

constexpr bool is_block_slot(unsigned slot) {
    const FunctionInfo* f = function_at(slot);
    return f != nullptr && f->form == CallingForm::Block;
}

static_assert(sizeof FUNCTIONS / sizeof FUNCTIONS[0] == 11);

}  // namespace kav
