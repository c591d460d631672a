// The column forms on processors other than x86-64 (aarch64; and the R
// package's portable build, KAVWUMOD_PORTABLE, on any processor), from the
// table of forms at the end of this file (its rows are those of
// numeric/forms.h; the entry points and the check that every one has a form:
// api/column_table.h), chosen once on the first call. One row of processors
// for now, "baseline", with the forms that the functions of one value use
// (api/values.cpp):
//   - ceiling, floor, snap and the integer part: the scalar direct forms of
//     numeric/direct/integer.h, in a loop of their own;
//   - rounding to one unit for the column: the direct form of
//     numeric/direct/round_unit.h with the unit's constants made once
//     (numeric/direct/unit_form.h), the soft model for what it leaves;
//     rounding with a unit per value and without a unit, value by value as
//     kav_round and kav_round1;
//   - the remainder, the square root and the reciprocal value by value as
//     kav_mod, kav_sqrt and kav_recip (direct forms where those have them,
//     else the soft model);
//   - absolute value, sign and stored-length truncation on the bits.
// Every form is integer arithmetic only: none reads or writes any
// floating-point state, so a column has nothing to set or put back.
// (api/arch/x86_64/columns.cpp stands in for this file on x86-64.)
#include <kavwumod/kavwumod.h>

#include <cstdint>
#include <cstdlib>

#include "api/column_table.h"
#include "api/direct_columns.h"
#include "api/ending.h"
#include "numeric/round_unit.h"
#include "numeric/value.h"
#include "numeric/direct/integer.h"
#include "numeric/direct/round_unit.h"
#include "numeric/direct/unit_form.h"

#if defined(__aarch64__)
#define KAV_LANES_TARGET
#include "numeric/arch/aarch64/lanes_neon.h"
#include "numeric/lanes/integer_lanes.h"
#endif

using namespace kav;
using namespace kav::api;

namespace {

// --- The forms --------------------------------------------------------------------

// A function of the bits, value by value.
template <Status (*F)(const BitsOperand&, double*, const Ending&)>
size_t bits_column(size_t n, const double* x, double* result, int32_t* status, const kav_options* options) {
    const Ending ending{missing_bits_of(options)};
    return each_value(n, result, status, [&](size_t i, double* r) { return F(BitsOperand{item_bits(x, i)}, r, ending); });
}

Status abs_of(const BitsOperand& x, double* r, const Ending& e) { return fn::abs(x, r, e); }
Status sign_of(const BitsOperand& x, double* r, const Ending& e) { return fn::sign(x, r, e); }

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

// Rounding to one unit for the column: the unit's constants made once, then
// value by value as kav_round rounds (the direct form, the model for the
// counts it hands back and the values it leaves).
size_t round_ns_direct(size_t n, const double* x, double u, double* result, int32_t* status, const kav_options* o) {
    const std::uint64_t unit = bits_of(u);
    if (is_missing(unit) || sign_bit(unit) || unit < INTEGER_BIT) return pairs_ns<kav_round>(n, x, u, result, status, o);
    const direct::UnitForm form = direct_unit::unit_form(unit);
    const Ending ending{missing_bits_of(o)};
    return each_value(n, result, status,
                      [&](size_t i, double* r) { return round_direct(item_bits(x, i), 2, form, r, ending); });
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

#if defined(__aarch64__)

// Columns shorter than this take the scalar form: setting and putting back
// the FPCR costs more than the lanes save on a few values.
constexpr size_t SHORT_COLUMN = 64;

// The FPCR for a column: saved, then its default (rounding to nearest, no
// flush-to-zero, no default NaN, no traps); restored at the end, and the
// FPSR's flags with it, as they were before the column.
class NeonColumn {
public:
    NeonColumn() {
        asm volatile("mrs %0, fpcr\n\tmrs %1, fpsr" : "=r"(fpcr_), "=r"(fpsr_));
        asm volatile("msr fpcr, %0" : : "r"(std::uint64_t{0}) : "memory");
    }
    ~NeonColumn() { asm volatile("msr fpsr, %0\n\tmsr fpcr, %1" : : "r"(fpsr_), "r"(fpcr_) : "memory"); }
    NeonColumn(const NeonColumn&) = delete;
    NeonColumn& operator=(const NeonColumn&) = delete;

private:
    std::uint64_t fpcr_, fpsr_;
};

using Integer = IntegerLanes<LanesNeon>;

// An integer function on two lanes at a time by the exact double forms of
// integer_lanes.h (missing lanes computed as +0, so that no NaN meets a
// comparison, and written as the missing value); a short column, and the
// last value of an odd one, by the scalar direct form `form`.
template <LanesNeon::V (*F)(LanesNeon::V), std::uint64_t (*form)(std::uint64_t, unsigned)>
size_t neon_column(size_t n, const double* x, double* result, int32_t* status, const kav_options* options) {
    using L = LanesNeon;
    using V = L::V;
    if (n < SHORT_COLUMN) return direct_integer_column<form>(n, x, result, status, options);
    NeonColumn state;
    const V exponent = L::splat_bits(EXPONENT_MASK);
    const V missing = L::splat_bits(missing_bits_of(options));
    size_t failed = 0, i = 0;
    for (; i + L::COUNT <= n; i += L::COUNT) {
        const V v = L::load(x + i);
        const V m = L::bits_missing(v, exponent);
        L::store(result + i, L::select(m, missing, F(L::andnot(m, v))));
        const int lanes = L::lanes_set(m);
        failed += static_cast<size_t>((lanes & 1) + (lanes >> 1));
        if (status != nullptr) L::store_status(status + i, m, KAV_MISSING_OPERAND);
    }
    if (i < n) failed += direct_integer_column<form>(n - i, x + i, result + i, status != nullptr ? status + i : nullptr, options);
    return failed;
}

#endif

// --- The table of forms, chosen once ----------------------------------------------

// The features a form may need: Advanced SIMD (on every aarch64 processor).
constexpr Features FEATURE_NEON = 1u << 0;
#if defined(__aarch64__)
constexpr Features PROCESSOR_FEATURES = FEATURE_NEON;
#else
constexpr Features PROCESSOR_FEATURES = 0;
#endif

// The rows of processors, the most capable first.
constexpr ProcessorRow PROCESSOR_ROWS[] = {
    {"neon", FEATURE_NEON},
    {"baseline", 0},
};

// The floating-point state a form assumes.
enum class FpState : std::uint8_t {
    // Integer forms, and the soft model: read and write none.
    None,
    // Columns that set the FPCR's default once per column and put the
    // caller's FPCR and FPSR back exactly afterwards (NeonColumn).
    ColumnFpcr,
};

using ColumnForm = ColumnRow<FpState>;
using enum FpState;

#define KAV_DIRECT_INTEGER "numeric/direct/integer.h"
#define KAV_INTEGER_LANES "numeric/lanes/integer_lanes.h"
#define KAV_DIRECT_ROUND "numeric/direct/round_unit.h"

// For each entry point its forms, the preferred first (the shape of the
// rows: numeric/forms.h).
constexpr ColumnForm COLUMN_FORMS[] = {
    // function, form, lanes, needs, assumes, exactness argument, code
    {Column::abs_n,        "bits",     1, 0, None, "numeric/value.h", bits_column<abs_of>},
#if defined(__aarch64__)
    {Column::ceil_n,       "neon",     2, FEATURE_NEON, ColumnFpcr, KAV_INTEGER_LANES,
     neon_column<Integer::ceil, direct::ceil_at>},
#endif
    {Column::ceil_n,       "baseline", 1, 0, None, KAV_DIRECT_INTEGER, direct_integer_column<direct::ceil_at>},
#if defined(__aarch64__)
    {Column::floor_n,      "neon",     2, FEATURE_NEON, ColumnFpcr, KAV_INTEGER_LANES,
     neon_column<Integer::floor, direct::floor_at>},
#endif
    {Column::floor_n,      "baseline", 1, 0, None, KAV_DIRECT_INTEGER, direct_integer_column<direct::floor_at>},
#if defined(__aarch64__)
    {Column::snap_n,       "neon",     2, FEATURE_NEON, ColumnFpcr, KAV_INTEGER_LANES,
     neon_column<Integer::snap, direct::snap_at>},
#endif
    {Column::snap_n,       "baseline", 1, 0, None, KAV_DIRECT_INTEGER, direct_integer_column<direct::snap_at>},
#if defined(__aarch64__)
    {Column::int_n,        "neon",     2, FEATURE_NEON, ColumnFpcr, KAV_INTEGER_LANES,
     neon_column<Integer::int_part, direct::int_at>},
#endif
    {Column::int_n,        "baseline", 1, 0, None, KAV_DIRECT_INTEGER, direct_integer_column<direct::int_at>},
    {Column::mod_n,        "baseline", 1, 0, None, "numeric/direct/remainder.h", pairs_n<kav_mod>},
    {Column::mod_ns,       "baseline", 1, 0, None, "numeric/direct/remainder.h", pairs_ns<kav_mod>},
    {Column::recip_n,      "baseline", 1, 0, None, "numeric/value.h", by_value<kav_recip>},
    {Column::round_n,      "baseline", 1, 0, None, KAV_DIRECT_ROUND, pairs_n<kav_round>},
    {Column::round_ns,     "baseline", 1, 0, None, KAV_DIRECT_ROUND, round_ns_direct},
    {Column::round1_n,     "baseline", 1, 0, None, KAV_DIRECT_ROUND, by_value<kav_round1>},
    {Column::sign_n,       "bits",     1, 0, None, "numeric/value.h", bits_column<sign_of>},
    {Column::sqrt_n,       "baseline", 1, 0, None, "numeric/value.h", by_value<kav_sqrt>},
    {Column::trunc_len_n,  "bits",     1, 0, None, "numeric/trunc_len.h", trunc_len_n_bits},
    {Column::trunc_len_ns, "bits",     1, 0, None, "numeric/trunc_len.h", trunc_len_ns_bits},
};

#undef KAV_DIRECT_INTEGER
#undef KAV_INTEGER_LANES
#undef KAV_DIRECT_ROUND

static_assert(table_is_whole(COLUMN_FORMS), "every entry point has a form on every processor, in its calling form");

// The forms chosen, once, on the first call of any column function (the
// environment variable KAV_FORMS names a row, as on x86-64).
const ColumnEntry& chosen(Column column) {
    static const ChosenColumns forms = choose_columns(COLUMN_FORMS, features_in_force(PROCESSOR_FEATURES, std::getenv("KAV_FORMS"), PROCESSOR_ROWS));
    return forms.of(column);
}

}  // namespace

extern "C" {

KAV_COLUMN_ENTRY_POINTS

}  // extern "C"
