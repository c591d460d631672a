// The library's functions by the names of frame/functions.h (and "round1",
// rounding without a unit), for the tests and runners that go through them
// all.
#pragma once

#include <kavwumod/kavwumod.h>

#include <string_view>

namespace kav::test {

struct ApiFunctions {
    const char* name = "";
    int32_t (*one)(double, double*) = nullptr;  // functions of one operand
    int32_t (*two)(double, double, double*) = nullptr;  // of two
    size_t (*column)(size_t, const double*, double*, int32_t*, const kav_options*) = nullptr;
    size_t (*pairs)(size_t, const double*, const double*, double*, int32_t*, const kav_options*) = nullptr;
    size_t (*pairs_one_y)(size_t, const double*, double, double*, int32_t*, const kav_options*) = nullptr;
};

inline constexpr ApiFunctions API_FUNCTIONS[] = {
    {"abs", kav_abs, nullptr, kav_abs_n},
    {"ceil", kav_ceil, nullptr, kav_ceil_n},
    {"floor", kav_floor, nullptr, kav_floor_n},
    {"snap", kav_snap, nullptr, kav_snap_n},
    {"int", kav_int, nullptr, kav_int_n},
    {"mod", nullptr, kav_mod, nullptr, kav_mod_n, kav_mod_ns},
    {"recip", kav_recip, nullptr, kav_recip_n},
    {"round", nullptr, kav_round, nullptr, kav_round_n, kav_round_ns},
    {"round1", kav_round1, nullptr, kav_round1_n},
    {"sign", kav_sign, nullptr, kav_sign_n},
    {"sqrt", kav_sqrt, nullptr, kav_sqrt_n},
    {"trunc_len", nullptr, kav_trunc_len, nullptr, kav_trunc_len_n, kav_trunc_len_ns},
};

// The functions with a name, or null.
inline const ApiFunctions* api_functions(std::string_view name) {
    for (const ApiFunctions& f : API_FUNCTIONS)
        if (name == f.name) return &f;
    return nullptr;
}

}  // namespace kav::test
