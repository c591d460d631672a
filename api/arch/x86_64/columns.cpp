// The columns on x86-64 (the source list, api/sources.txt, takes this
// file there in place of api/columns.cpp), built with the x87 model: the
// x87 and baseline forms, and the table of variants, whose rows are those of
// numeric/arch/x86_64/variants.h, chosen once on the first call
// (api/column_table.h; the environment variable KAV_FORMS forces a row of
// processors). The vector rows are files of their own: AVX2
// (columns_avx2.cpp) and AVX-512 (columns_avx512.cpp), the forms of
// api/lane_row_columns.h on their lanes. By row:
//   - absolute value, sign and stored-length truncation work on the bits,
//     in integer registers, and touch no floating-point state;
//   - ceiling, floor, snap and the integer part take the exact double forms
//     of numeric/lanes/integer_lanes.h in the vector rows, else the scalar
//     direct forms of numeric/direct/integer.h;
//   - the square root and the reciprocal take the vector square root and
//     division where they provably equal the model's (sqrt_lanes.h,
//     recip_lanes.h) in the vector rows, the model for the rare doubtful
//     lanes; without them the x87 model value by value, in a tight loop;
//   - rounding to one unit whose multiple is n / m for an integer m up to
//     2^10 (0.01, 1, 0.05, 0.1, 0.25, 0.5, 0.001, ...), to an integral unit
//     and to a unit of the decimal clean-up, and rounding without a unit,
//     take the exact vector forms of hundredth_lanes.h in the vector rows;
//     other units (1/m, m above 2^10), and every unit in the baseline row,
//     the scalar direct form (numeric/direct/round_unit.h) with the unit's
//     constants made once; a unit per value the scalar direct form as the
//     functions of one value run it;
//   - the remainder runs its steps in a loop of its own on the x87.
// The floating-point state a path uses is set once per column and put back
// exactly as it was afterwards: the vector paths save the MXCSR and run
// under the default one (all exceptions masked, rounding to nearest, no
// flush-to-zero); the x87 paths save the whole x87 environment (control
// word, exception flags) and run with all exceptions masked, rounding to
// nearest with 64-bit precision (api/arch/x86_64/column_state.h). A column
// shorter than SHORT_COLUMN goes value by value through the functions of
// one value in every form, which touch no state at all.
#include <kavwumod/kavwumod.h>

#include <cstddef>
#include <cstdint>

#include "api/arch/x86_64/column_state.h"
#include "api/column_table.h"
#include "api/direct_columns.h"
#include "api/ending.h"
#include "api/lane_row.h"
#include "numeric/composed.h"
#include "numeric/arch/x86_64/variants.h"

namespace kav::api {

namespace {

// --- Value by value -------------------------------------------------------------

// The model's functions, as plain functions of an operand.
Status sqrt_of(const BitsOperand& x, double* r, const Ending& e) { return fn::sqrt(x, r, e); }
Status recip_of(const BitsOperand& x, double* r, const Ending& e) { return fn::recip(x, r, e); }

// A column on the x87, or value by value without any state when short.
template <Status (*F)(const BitsOperand&, double*, const Ending&), int32_t (*one)(double, double*)>
size_t x87_column(size_t n, const double* x, double* result, int32_t* status, const kav_options* options) {
    if (n < SHORT_COLUMN) return by_value<one>(n, x, result, status, options);
    X87Column state;
    return model_column<F>(n, x, result, status, options);
}

// The remainder as a column, in a loop of its own without branches on the
// data but for missing values and zero divisors, under the column's word,
// which rounds to nearest (so the floor needs no word of its own:
// model::floor_near). It works on magnitudes and puts x's sign back, which
// are not the steps of numeric/remainder.h but give its results bit for bit.
// With A = |a|, B = |b| and g the sign of a (+1 or -1), each rounding to
// nearest (ties to even) commutes with negation, so:
//   - the model's quotient q = a / b rounded has |q| = A / B rounded, and its
//     truncation t = s * floor(|q|) (s the sign of a / b) is s * T with T
//     the column's floor(A / B);
//   - b * t = g * (B * T), since the sign of b times s is g, so the rounded
//     product is g times B * T rounded;
//   - a - b * t is then g times A - B * T, rounded once in the extended
//     format and once more to a double: the model's result is the column's
//     with g put in, whenever that is not zero;
//   - a zero: the model subtracts two values of the same sign (b * t has
//     a's sign), so an exact zero is +0; the column's A - B * T is +0 too,
//     and stays +0 instead of taking x's sign.
template <bool per_value_y>
size_t mod_column(size_t n, const double* x, const double* y, double y_all, double* result, int32_t* status,
                  const kav_options* options) {
    if (n < SHORT_COLUMN) return pairs_by_value<kav_mod>(n, x, y, y_all, result, status, options);
    X87Column state;
    const std::uint64_t missing = missing_bits_of(options);
    const model::ext b_all = model::magnitude(model::load(bits_of(y_all)));
    size_t failed = 0;
    for (size_t i = 0; i < n; ++i) {
        const std::uint64_t xb = item_bits(x, i);
        const std::uint64_t yb = per_value_y ? item_bits(y, i) : bits_of(y_all);
        Status st = RC_OK;
        if (is_missing(xb) || is_missing(yb)) [[unlikely]] {
            st = RC_MISSING_OPERAND;
        } else if (is_zero_bits(yb)) [[unlikely]] {
            st = RC_INVALID_ARGUMENT;
        } else {
            const model::ext a = model::magnitude(model::load(xb));
            const model::ext b = per_value_y ? model::magnitude(model::load(yb)) : b_all;
            const model::ext t = model::floor_near(a / b);
            const double r = static_cast<double>(a - b * t);
            const std::uint64_t rb = bits_of(r);
            store_bits(result + i, is_zero_bits(rb) ? 0 : rb ^ (xb & SIGN_MASK));
        }
        if (st != RC_OK) [[unlikely]] {
            store_bits(result + i, missing);
            ++failed;
        }
        if (status != nullptr) put_status(status, i, st);
    }
    return failed;
}
// Stored-length truncation is integer work only.
template <bool per_value_length>
size_t trunc_len_column(size_t n, const double* x, const double* length, double length_all, double* result,
                        int32_t* status, const kav_options* options) {
    const Ending ending{missing_bits_of(options)};
    return each_value(n, result, status, [&](size_t i, double* r) {
        return trunc_len(item_bits(x, i), per_value_length ? item_bits(length, i) : bits_of(length_all), r, ending);
    });
}

// --- The forms -----------------------------------------------------------------

size_t abs_column(size_t n, const double* x, double* result, int32_t* status, const kav_options* options) {
    return model_column<abs_of>(n, x, result, status, options);
}
size_t sign_column(size_t n, const double* x, double* result, int32_t* status, const kav_options* options) {
    return model_column<sign_of>(n, x, result, status, options);
}
size_t mod_n_x87(size_t n, const double* x, const double* y, double* result, int32_t* status, const kav_options* o) {
    return mod_column<true>(n, x, y, 0, result, status, o);
}
size_t mod_ns_x87(size_t n, const double* x, double y, double* result, int32_t* status, const kav_options* o) {
    return mod_column<false>(n, x, nullptr, y, result, status, o);
}
size_t trunc_len_n_bits(size_t n, const double* x, const double* length, double* result, int32_t* status,
                        const kav_options* o) {
    return trunc_len_column<true>(n, x, length, 0, result, status, o);
}
size_t trunc_len_ns_bits(size_t n, const double* x, double length, double* result, int32_t* status,
                         const kav_options* o) {
    return trunc_len_column<false>(n, x, nullptr, length, result, status, o);
}

// Rounding with a unit per value: each value as the function of one value
// computes it (the compiled-in table of common units, else the unit's
// constants from its bits), with the x87 model for what the direct form
// leaves.
size_t round_n_direct(size_t n, const double* x, const double* u, double* result, int32_t* status,
                      const kav_options* options) {
    if (n < SHORT_COLUMN) return pairs_n<kav_round>(n, x, u, result, status, options);
    return round_each<X87Column>(n, x, u, 0, result, status, options);
}

// Rounding to one unit, and without a unit, by the scalar direct form, the
// unit's constants made once; a unit that is no unit value by value.
size_t round_ns_direct(size_t n, const double* x, double u, double* result, int32_t* status, const kav_options* o) {
    const std::uint64_t unit = bits_of(u);
    if (n < SHORT_COLUMN) return pairs_ns<kav_round>(n, x, u, result, status, o);
    if (!direct::is_valid_unit(unit)) return round_each<X87Column>(n, x, nullptr, u, result, status, o);
    return direct_round_column<X87Column>(n, x, unit, 2, result, status, o);
}
size_t round1_direct(size_t n, const double* x, double* result, int32_t* status, const kav_options* options) {
    if (n < SHORT_COLUMN) return by_value<kav_round1>(n, x, result, status, options);
    return direct_round_column<X87Column>(n, x, ONE_BITS, 1, result, status, options);
}

// --- The table of variants, chosen once ---------------------------------------------

using ColumnVariant = ColumnRow<kav::FpState>;
using enum kav::FpState;
using kav::FEATURE_AVX2_FMA;
using kav::FEATURE_AVX512;
using Avx2 = LaneRow<Avx2Width>;
using Avx512 = LaneRow<Avx512Width>;

#define KAV_INTEGER_LANES "numeric/lanes/integer_lanes.h"
#define KAV_DIRECT_INTEGER "numeric/direct/integer.h"
#define KAV_HUNDREDTH_LANES "numeric/lanes/hundredth_lanes.h"
#define KAV_DIRECT_ROUND "numeric/direct/round_unit.h"
#define KAV_THIS_FILE "api/arch/x86_64/columns.cpp"

// For each entry point its variants, the preferred first (the shape of the
// rows: numeric/arch/x86_64/variants.h).
constexpr ColumnVariant COLUMN_VARIANTS[] = {
    // function, variant, lanes, needs, assumes, exactness argument, code
    {Column::abs_n,        "bits",     1, 0,                None,               "numeric/value.h", abs_column},
    {Column::ceil_n,       "avx512",   8, FEATURE_AVX512,   ColumnMxcsr,        KAV_INTEGER_LANES, Avx512::ceil},
    {Column::ceil_n,       "avx2",     4, FEATURE_AVX2_FMA, ColumnMxcsr,        KAV_INTEGER_LANES, Avx2::ceil},
    {Column::ceil_n,       "baseline", 1, 0,                None,               KAV_DIRECT_INTEGER,
     direct_integer_column<direct::ceil_at>},
    {Column::floor_n,      "avx512",   8, FEATURE_AVX512,   ColumnMxcsr,        KAV_INTEGER_LANES, Avx512::floor},
    {Column::floor_n,      "avx2",     4, FEATURE_AVX2_FMA, ColumnMxcsr,        KAV_INTEGER_LANES, Avx2::floor},
    {Column::floor_n,      "baseline", 1, 0,                None,               KAV_DIRECT_INTEGER,
     direct_integer_column<direct::floor_at>},
    {Column::snap_n,       "avx512",   8, FEATURE_AVX512,   ColumnMxcsr,        KAV_INTEGER_LANES, Avx512::snap},
    {Column::snap_n,       "avx2",     4, FEATURE_AVX2_FMA, ColumnMxcsr,        KAV_INTEGER_LANES, Avx2::snap},
    {Column::snap_n,       "baseline", 1, 0,                None,               KAV_DIRECT_INTEGER,
     direct_integer_column<direct::snap_at>},
    {Column::int_n,        "avx512",   8, FEATURE_AVX512,   ColumnMxcsr,        KAV_INTEGER_LANES, Avx512::int_part},
    {Column::int_n,        "avx2",     4, FEATURE_AVX2_FMA, ColumnMxcsr,        KAV_INTEGER_LANES, Avx2::int_part},
    {Column::int_n,        "baseline", 1, 0,                None,               KAV_DIRECT_INTEGER,
     direct_integer_column<direct::int_at>},
    {Column::mod_n,        "x87",      1, 0,                ColumnWord,         KAV_THIS_FILE, mod_n_x87},
    {Column::mod_ns,       "x87",      1, 0,                ColumnWord,         KAV_THIS_FILE, mod_ns_x87},
    {Column::recip_n,      "avx512",   8, FEATURE_AVX512,   ColumnWordAndMxcsr, "numeric/lanes/recip_lanes.h",
     Avx512::recip},
    {Column::recip_n,      "avx2",     4, FEATURE_AVX2_FMA, ColumnWordAndMxcsr, "numeric/lanes/recip_lanes.h",
     Avx2::recip},
    {Column::recip_n,      "x87",      1, 0,                ColumnWord,         "numeric/value.h",
     x87_column<recip_of, kav_recip>},
    {Column::round_n,      "direct",   1, 0,                ColumnWord,         KAV_DIRECT_ROUND, round_n_direct},
    {Column::round_ns,     "avx512",   8, FEATURE_AVX512,   ColumnWordAndMxcsr, KAV_HUNDREDTH_LANES, Avx512::round_ns},
    {Column::round_ns,     "avx2",     4, FEATURE_AVX2_FMA, ColumnWordAndMxcsr, KAV_HUNDREDTH_LANES, Avx2::round_ns},
    {Column::round_ns,     "baseline", 1, 0,                ColumnWord,         KAV_DIRECT_ROUND, round_ns_direct},
    {Column::round1_n,     "avx512",   8, FEATURE_AVX512,   ColumnWordAndMxcsr, KAV_HUNDREDTH_LANES, Avx512::round1},
    {Column::round1_n,     "avx2",     4, FEATURE_AVX2_FMA, ColumnWordAndMxcsr, KAV_HUNDREDTH_LANES, Avx2::round1},
    {Column::round1_n,     "baseline", 1, 0,                ColumnWord,         KAV_DIRECT_ROUND, round1_direct},
    {Column::sign_n,       "bits",     1, 0,                None,               "numeric/value.h", sign_column},
    {Column::sqrt_n,       "avx512",   8, FEATURE_AVX512,   ColumnWordAndMxcsr, "numeric/lanes/sqrt_lanes.h",
     Avx512::sqrt},
    {Column::sqrt_n,       "avx2",     4, FEATURE_AVX2_FMA, ColumnWordAndMxcsr, "numeric/lanes/sqrt_lanes.h",
     Avx2::sqrt},
    {Column::sqrt_n,       "x87",      1, 0,                ColumnWord,         "numeric/value.h",
     x87_column<sqrt_of, kav_sqrt>},
    {Column::trunc_len_n,  "bits",     1, 0,                None,               "numeric/trunc_len.h",
     trunc_len_n_bits},
    {Column::trunc_len_ns, "bits",     1, 0,                None,               "numeric/trunc_len.h",
     trunc_len_ns_bits},
};

#undef KAV_INTEGER_LANES
#undef KAV_DIRECT_INTEGER
#undef KAV_HUNDREDTH_LANES
#undef KAV_DIRECT_ROUND
#undef KAV_THIS_FILE

}  // namespace

}  // namespace kav::api

KAV_COLUMN_ENTRY_POINTS(kav::api::COLUMN_VARIANTS, kav::PROCESSOR_ROWS, kav::processor_features)
