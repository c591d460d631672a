// The baseline row of the columns on every processor but x86-64 (whose
// table has its own: api/arch/x86_64/columns.cpp), with the forms that the
// functions of one value use (api/values.cpp):
//   - ceiling, floor, snap and the integer part: the scalar direct forms of
//     numeric/direct/integer.h, in a loop of their own;
//   - rounding to one unit for the column: the direct form of
//     numeric/direct/round_unit.h with the unit's constants made once
//     (numeric/direct/unit_constants.h), the soft model for what it leaves;
//     rounding with a unit per value and without a unit, value by value as
//     kav_round and kav_round1;
//   - the remainder, the square root and the reciprocal value by value as
//     kav_mod, kav_sqrt and kav_recip (direct forms where those have them,
//     else the soft model);
//   - absolute value, sign and stored-length truncation on the bits.
// Every form is integer arithmetic only: none reads or writes any
// floating-point state, so a column has nothing to set or put back. The
// rows are BASELINE_COLUMNS, over the including table's FpState (whose
// None is such a form's).
#pragma once

#include <kavwumod/kavwumod.h>

#include <cstdint>

#include "api/column_table.h"
#include "api/direct_columns.h"
#include "api/ending.h"
#include "numeric/composed.h"

namespace kav::inline KAV_MODEL_NAMESPACE::api {

namespace {

// Rounding to one unit for the column: the unit's constants made once, then
// value by value as kav_round rounds (the direct form, the model for the
// counts it hands back and the values it leaves).
size_t round_ns_direct(size_t n, const double* x, double u, double* result, int32_t* status, const kav_options* o) {
    const std::uint64_t unit = bits_of(u);
    if (!direct::is_valid_unit(unit)) return pairs_ns<kav_round>(n, x, u, result, status, o);
    return direct_round_column<NoState>(n, x, unit, 2, result, status, o);
}

size_t trunc_len_n_bits(size_t n, const double* x, const double* length, double* result, int32_t* status,
                        const kav_options* o) {
    const Ending ending{missing_bits_of(o)};
    return each_value(n, result, status,
                      [&](size_t i, double* r) { return trunc_len(item_bits(x, i), item_bits(length, i), r, ending); });
}
size_t trunc_len_ns_bits(size_t n, const double* x, double length, double* result, int32_t* status,
                         const kav_options* o) {
    const Ending ending{missing_bits_of(o)};
    return each_value(n, result, status,
                      [&](size_t i, double* r) { return trunc_len(item_bits(x, i), bits_of(length), r, ending); });
}

}  // namespace

#define KAV_DIRECT_INTEGER "numeric/direct/integer.h"
#define KAV_DIRECT_ROUND "numeric/direct/round_unit.h"

// For each entry point its baseline variant (the shape of the rows:
// numeric/variants.h).
template <class FpState>
inline constexpr ColumnRow<FpState> BASELINE_COLUMNS[] = {
    // function, variant, lanes, needs, assumes, exactness argument, code
    {Column::abs_n,        "bits",     1, 0, FpState::None, "numeric/value.h", model_column<abs_of>},
    {Column::ceil_n,       "baseline", 1, 0, FpState::None, KAV_DIRECT_INTEGER, direct_integer_column<direct::ceil_at>},
    {Column::floor_n,      "baseline", 1, 0, FpState::None, KAV_DIRECT_INTEGER, direct_integer_column<direct::floor_at>},
    {Column::snap_n,       "baseline", 1, 0, FpState::None, KAV_DIRECT_INTEGER, direct_integer_column<direct::snap_at>},
    {Column::int_n,        "baseline", 1, 0, FpState::None, KAV_DIRECT_INTEGER, direct_integer_column<direct::int_at>},
    {Column::mod_n,        "baseline", 1, 0, FpState::None, "numeric/direct/remainder.h", pairs_n<kav_mod>},
    {Column::mod_ns,       "baseline", 1, 0, FpState::None, "numeric/direct/remainder.h", pairs_ns<kav_mod>},
    {Column::recip_n,      "baseline", 1, 0, FpState::None, "numeric/value.h", by_value<kav_recip>},
    {Column::round_n,      "baseline", 1, 0, FpState::None, KAV_DIRECT_ROUND, pairs_n<kav_round>},
    {Column::round_ns,     "baseline", 1, 0, FpState::None, KAV_DIRECT_ROUND, round_ns_direct},
    {Column::round1_n,     "baseline", 1, 0, FpState::None, KAV_DIRECT_ROUND, by_value<kav_round1>},
    {Column::sign_n,       "bits",     1, 0, FpState::None, "numeric/value.h", model_column<sign_of>},
    {Column::sqrt_n,       "baseline", 1, 0, FpState::None, "numeric/value.h", by_value<kav_sqrt>},
    {Column::trunc_len_n,  "bits",     1, 0, FpState::None, "numeric/trunc_len.h", trunc_len_n_bits},
    {Column::trunc_len_ns, "bits",     1, 0, FpState::None, "numeric/trunc_len.h", trunc_len_ns_bits},
};

#undef KAV_DIRECT_INTEGER
#undef KAV_DIRECT_ROUND

}  // namespace kav::inline KAV_MODEL_NAMESPACE::api
