// Columns value by value, on every processor: by the scalar direct forms
// (numeric/direct/), and through the functions of one value (api/values.cpp).
// Integer arithmetic only, so they read and write no floating-point state,
// but for the model's leftovers where a column sets the model's state
// (direct_round_column). The arrays need no alignment: items are read and
// written as bytes (item_bits, store_bits, put_status).
#pragma once

#include <cstddef>
#include <cstdint>

#include "api/ending.h"
#include "numeric/composed.h"

namespace kav::inline KAV_MODEL_NAMESPACE::api {

// An integer function by its direct form (numeric/direct/integer.h).
template <std::uint64_t (*form)(std::uint64_t, unsigned)>
size_t direct_integer_column(size_t n, const double* x, double* result, int32_t* status, const kav_options* options) {
    const std::uint64_t missing = missing_bits_of(options);
    size_t failed = 0;
    for (size_t i = 0; i < n; ++i) {
        const std::uint64_t b = item_bits(x, i);
        const unsigned row = kav::direct::row_of(b);
        const bool m = row == kav::direct::MISSING_ROW;
        store_bits(result + i, m ? missing : form(b, row));
        failed += m;
        if (status != nullptr) put_status(status, i, m ? KAV_MISSING_OPERAND : KAV_OK);
    }
    return failed;
}

// Rounding x (bits b) to a valid unit by the scalar direct form
// (numeric/direct/round_unit.h) with the unit's constants `constants` (count 1:
// direct::NO_UNIT, rounding without a unit): integer arithmetic, a few
// nanoseconds; counts handed back and doubtful values by the model (under
// the column's x87 state where the column sets one).
inline Status round_direct(std::uint64_t b, std::int32_t count, const direct::UnitConstants& constants, double* r,
                           const Ending& ending) {
    return composed::direct_round(Args{b, constants.unit_bits, count}, constants, r, ending);
}

// A model's function of the bits, value by value (under the state the caller
// set, if any): for absolute value and sign, which work on the bits alone,
// on every processor.
template <Status (*F)(const BitsOperand&, double*, const Ending&)>
size_t model_column(size_t n, const double* x, double* result, int32_t* status, const kav_options* options) {
    const Ending ending{missing_bits_of(options)};
    return each_value(n, result, status, [&](size_t i, double* r) { return F(BitsOperand{item_bits(x, i)}, r, ending); });
}

inline Status abs_of(const BitsOperand& x, double* r, const Ending& e) { return fn::abs(x, r, e); }
inline Status sign_of(const BitsOperand& x, double* r, const Ending& e) { return fn::sign(x, r, e); }

// A function of one value (api/values.cpp), value by value; a failure's
// result is the column's missing value.
template <int32_t (*one)(double, double*)>
size_t by_value(size_t n, const double* x, double* result, int32_t* status, const kav_options* options) {
    const std::uint64_t missing = missing_bits_of(options);
    return each_value(n, result, status, [&](size_t i, double* r) {
        const int32_t s = one(item(x, i), r);
        if (s != KAV_OK) store_bits(r, missing);
        return s;
    });
}

// The same for a function of two values: the second from a column, or one
// for all.
template <int32_t (*one)(double, double, double*)>
size_t pairs_by_value(size_t n, const double* x, const double* y, double y_all, double* result, int32_t* status,
                      const kav_options* options) {
    const std::uint64_t missing = missing_bits_of(options);
    return each_value(n, result, status, [&](size_t i, double* r) {
        const int32_t s = one(item(x, i), y != nullptr ? item(y, i) : y_all, r);
        if (s != KAV_OK) store_bits(r, missing);
        return s;
    });
}
template <int32_t (*one)(double, double, double*)>
size_t pairs_n(size_t n, const double* x, const double* y, double* result, int32_t* status, const kav_options* o) {
    return pairs_by_value<one>(n, x, y, 0, result, status, o);
}
template <int32_t (*one)(double, double, double*)>
size_t pairs_ns(size_t n, const double* x, double y, double* result, int32_t* status, const kav_options* o) {
    return pairs_by_value<one>(n, x, nullptr, y, result, status, o);
}

// The state a column sets for the model (the x87's: api/arch/x86_64/
// column_state.h's X87Column), or none (the soft model needs none).
struct NoState {};

// Rounding to one valid unit by the scalar direct form, the unit's constants
// made once for the column (count 1: without a unit); what it leaves by the
// model under State.
template <class State>
size_t direct_round_column(size_t n, const double* x, std::uint64_t unit, std::int32_t count, double* result,
                           int32_t* status, const kav_options* options) {
    [[maybe_unused]] State state;
    const direct::UnitConstants constants = count == 1 ? direct::NO_UNIT : direct_unit::unit_constants(unit);
    const Ending ending{missing_bits_of(options)};
    return each_value(n, result, status,
                      [&](size_t i, double* r) { return round_direct(item_bits(x, i), count, constants, r, ending); });
}

// Rounding with the unit's constants made for each value (a unit per value:
// from the column u, else u_all for every value), as the functions of one
// value round (composed::direct_round); what the direct form leaves by the
// model under State.
template <class State>
size_t round_each(size_t n, const double* x, const double* u, double u_all, double* result, int32_t* status,
                  const kav_options* options) {
    [[maybe_unused]] State state;
    const Ending ending{missing_bits_of(options)};
    return each_value(n, result, status, [&](size_t i, double* r) {
        return composed::direct_round<composed::UnitsFromBits::InLine>(
            Args{item_bits(x, i), bits_of(u != nullptr ? item(u, i) : u_all)}, r, ending);
    });
}

}  // namespace kav::inline KAV_MODEL_NAMESPACE::api
