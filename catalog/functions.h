// The module's functions: the one description from which the table builder,
// the hosts, kavhost, the test runners, the benchmarks and each face of the
// library (C, Python, R) take them; scripts read it as text from
// kav_function_list (tests/api/function_list.cpp).
//
// Each row describes one function that a face can call:
//
//   ROW(X, SLOT, CONSTANT, NAME, FORM, FEWEST, MOST, HOST, SECOND, PYTHON, R)
//
// SLOT is the slot in the host's function table that computes it; CONSTANT
// names that slot (SLOT_CONSTANT). NAME is the name users write: kavhost's,
// the C library's kav_NAME (and its column forms kav_NAME_n, and for two
// operands kav_NAME_ns), and the module's own function num_NAME. FORM is the
// host's calling form (Value: the value and the result's address; Block: the
// host's argument block and the result's address); FEWEST and MOST are the
// numbers of operands a call may give. HOST is yes for the function the
// host's table holds in the slot, no for a form that only the library has
// (round1: the slot's function with its later operand left out; kavhost and
// the host reach it by giving round one operand). SECOND is the second
// operand's name, as the C header names it (the first is always x), empty
// for one operand. PYTHON and R are the names in those faces, empty where the
// face has no function of its own for the row; a comment on the row says why
// a face's name differs from NAME. What each function promises its users
// (rule, tolerance, signs of zero, failures) is written once, per row, in
// catalog/contract/functions/NAME.md, from which every face's documentation
// and catalog/descriptions.h (a line per row) are made.
//
// Python's ufuncs are numpy ufuncs, each with the __name__ kav_PYTHON (a
// name numpy does not have, which Dask needs to tell them apart and pandas
// to leave mod and abs to them; python/ext/core.cpp). R's functions are all
// kav_NAME, since a package must not mask base R's round, floor, ceiling,
// trunc, abs, sign or sqrt. Python also has round_decimals(x, d), its own:
// round_unit with the unit the C library gives for d decimals
// (kav_decimal_unit), under the plain function round(x, decimals), which has
// numpy's signature.
//
// Two views of the rows, one for each kind of reader:
//
//   KAV_FUNCTIONS(X)          the host's eleven slots, in slot order:
//                             X(SLOT, CONSTANT, NAME, FORM, FEWEST, MOST)
//   KAV_LIBRARY_FUNCTIONS(X)  the library's twelve entry points, each face's
//                             functions made from them:
//                             X(NAME, SLOT, CONSTANT, OPERANDS, SECOND, PYTHON, R)
//                             OPERANDS is MOST: 1 or 2.
//
// KAV_BY_OPERANDS(OPERANDS, ONE, TWO) picks ONE or TWO by the count, so that
// a row can name forms that only functions of two operands have:
//   KAV_BY_OPERANDS(operands, nullptr, kav_##name##_ns)
#pragma once

#include <cstdint>
#include <string_view>

#define KAV_FUNCTION_ROWS(ROW, X)                                                         \
    /*     SLOT CONSTANT   NAME       FORM   FEWEST MOST HOST SECOND PYTHON R */          \
    ROW(X,  1, ABS,       abs,       Value, 1, 1, yes,       , abs,       kav_abs)        \
    ROW(X,  2, CEIL,      ceil,      Value, 1, 1, yes,       , ceil,      kav_ceil)       \
    ROW(X,  3, FLOOR,     floor,     Value, 1, 1, yes,       , floor,     kav_floor)      \
    ROW(X,  4, SNAP,      snap,      Value, 1, 1, yes,       , snap,      kav_snap)       \
    /* Python: int is a built-in there (and a keyword in C++): int_part. */               \
    ROW(X,  5, INT,       int,       Value, 1, 1, yes,       , int_part,  kav_int)        \
    ROW(X,  6, MOD,       mod,       Block, 2, 2, yes, y,      mod,       kav_mod)        \
    ROW(X,  7, RECIP,     recip,     Value, 1, 1, yes,       , recip,     kav_recip)      \
    /* Python: round is numpy's round(a, decimals) there (a plain         */           \
    /* function over round_decimals); the unit has a ufunc of its own.    */           \
    ROW(X,  8, ROUND,     round,     Block, 1, 2, yes, unit,   round_unit, kav_round)     \
    /* Only C names the unit-less form: R's kav_round(x) gives it, as      */           \
    /* kavhost's round does without a unit; Python's round(x) and          */           \
    /* round_unit(x, 1) (a None unit there is a missing value, as          */           \
    /* everywhere in Python).                                              */           \
    ROW(X,  8, ROUND,     round1,    Block, 1, 1, no,        ,          ,           )     \
    ROW(X,  9, SIGN,      sign,      Value, 1, 1, yes,       , sign,      kav_sign)       \
    ROW(X, 10, SQRT,      sqrt,      Value, 1, 1, yes,       , sqrt,      kav_sqrt)       \
    ROW(X, 11, TRUNC_LEN, trunc_len, Block, 2, 2, yes, length, trunc_len, kav_trunc_len)

#define KAV_SLOT_VIEW_ROW(X, slot, constant, name, form, fewest, most, host, second, python, r) \
    KAV_SLOT_VIEW_ROW_##host(X, slot, constant, name, form, fewest, most)
#define KAV_SLOT_VIEW_ROW_yes(X, ...) X(__VA_ARGS__)
#define KAV_SLOT_VIEW_ROW_no(X, ...)
#define KAV_FUNCTIONS(X) KAV_FUNCTION_ROWS(KAV_SLOT_VIEW_ROW, X)

#define KAV_LIBRARY_VIEW_ROW(X, slot, constant, name, form, fewest, most, host, second, python, r) \
    X(name, slot, constant, most, second, python, r)
#define KAV_LIBRARY_FUNCTIONS(X) KAV_FUNCTION_ROWS(KAV_LIBRARY_VIEW_ROW, X)

#define KAV_BY_OPERANDS(operands, one, two) KAV_BY_OPERANDS_##operands(one, two)
#define KAV_BY_OPERANDS_1(one, two) one
#define KAV_BY_OPERANDS_2(one, two) two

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

// One entry point of the library, and each face's name for it ("" where the
// face has none of its own).
struct LibraryFunction {
    const char* name;  // kav_NAME in C
    unsigned slot;
    int operands;
    const char* second;  // the second operand's name, "" for one operand
    const char* python;
    const char* r;
};

inline constexpr LibraryFunction LIBRARY_FUNCTIONS[] = {
#define KAV_LIBRARY_FUNCTION(name, slot, constant, operands, second, python, r) \
    {#name, slot, operands, #second, #python, #r},
    KAV_LIBRARY_FUNCTIONS(KAV_LIBRARY_FUNCTION)
#undef KAV_LIBRARY_FUNCTION
};

// The library's function that computes a slot's function with a number of
// operands, or null.
constexpr const LibraryFunction* library_function_at(unsigned slot, int operands) {
    for (const LibraryFunction& f : LIBRARY_FUNCTIONS)
        if (f.slot == slot && f.operands == operands) return &f;
    return nullptr;
}

// Every slot's function is the library's too, under its own name and with
// all its operands; a form of the library's own is its slot's function with
// the later operands left out, under another name. (The loops compare
// fields, not the pointers the look-ups return: GCC's undefined-behaviour
// sanitizer refuses those comparisons in a constant expression.)
constexpr bool library_matches_slots() {
    for (const FunctionInfo& slot : FUNCTIONS) {
        bool found = false;
        for (const LibraryFunction& f : LIBRARY_FUNCTIONS)
            found = found || (std::string_view(f.name) == slot.name && f.slot == slot.slot &&
                              f.operands == slot.most_operands);
        if (!found) return false;
    }
    for (const LibraryFunction& f : LIBRARY_FUNCTIONS) {
        bool fits = false;
        for (const FunctionInfo& slot : FUNCTIONS)
            fits = fits || (slot.slot == f.slot && f.operands >= slot.fewest_operands &&
                            f.operands <= slot.most_operands);
        if (!fits || (f.operands == 1) != (*f.second == '\0')) return false;
    }
    return true;
}
static_assert(library_matches_slots());
static_assert(sizeof LIBRARY_FUNCTIONS / sizeof LIBRARY_FUNCTIONS[0] == 12);

}  // namespace kav
