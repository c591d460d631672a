// The library's functions, each with its forms, made from the description in
// catalog/functions.h, for the tests and runners that go through them all.
#pragma once

#include <kavwumod/kavwumod.h>

#include <string_view>

#include "catalog/functions.h"

namespace kav::test {

struct ApiFunctions {
    const char* name = "";
    int32_t (*one)(double, double*) = nullptr;  // functions of one operand
    int32_t (*two)(double, double, double*) = nullptr;  // of two
    kav_column1_fn column = nullptr;
    kav_column2_fn pairs = nullptr;
    kav_column2s_fn pairs_one_y = nullptr;
};

inline constexpr ApiFunctions API_FUNCTIONS[] = {
#define KAV_API_FUNCTIONS_ROW(name, slot, constant, operands, second, python, r)                            \
    {#name, KAV_BY_OPERANDS(operands, kav_##name, nullptr), KAV_BY_OPERANDS(operands, nullptr, kav_##name), \
     KAV_BY_OPERANDS(operands, kav_##name##_n, nullptr), KAV_BY_OPERANDS(operands, nullptr, kav_##name##_n), \
     KAV_BY_OPERANDS(operands, nullptr, kav_##name##_ns)},
    KAV_LIBRARY_FUNCTIONS(KAV_API_FUNCTIONS_ROW)
#undef KAV_API_FUNCTIONS_ROW
};

// The functions with a name, or null.
inline const ApiFunctions* api_functions(std::string_view name) {
    for (const ApiFunctions& f : API_FUNCTIONS)
        if (name == f.name) return &f;
    return nullptr;
}

}  // namespace kav::test
