// The columns on aarch64 (the source list, api/sources.txt, takes
// this file there in place of api/columns.cpp): the baseline row of every
// processor (api/baseline_columns.h), and before it the "neon" row, whose
// ceiling, floor, snap and integer part run two lanes at a time by the exact
// double forms of numeric/lanes/integer_lanes.h over
// numeric/arch/aarch64/lanes_neon.h, under the FPCR's default (the caller's
// FPCR and FPSR put back). Every other function takes the baseline form.
// The entry points and the choice: api/column_table.h.
#include <kavwumod/kavwumod.h>

#include <cstdint>

#include "api/baseline_columns.h"
#include "api/column_table.h"
#include "api/direct_columns.h"
#include "api/ending.h"

#define KAV_LANES_TARGET
#include "numeric/arch/aarch64/lanes_neon.h"
#include "numeric/lanes/integer_lanes.h"

using namespace kav;
using namespace kav::api;

namespace {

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

// --- The table of variants, chosen once ----------------------------------------------

// The features a variant may need: Advanced SIMD (on every aarch64 processor).
constexpr Features FEATURE_NEON = 1u << 0;
constexpr Features processor_features() { return FEATURE_NEON; }

// The rows of processors, the most capable first.
constexpr ProcessorRow PROCESSOR_ROWS[] = {
    {"neon", FEATURE_NEON},
    {"baseline", 0},
};

// The floating-point state a variant assumes.
enum class FpState : std::uint8_t {
    // Integer forms, and the soft model: read and write none.
    None,
    // Columns that set the FPCR's default once per column and put the
    // caller's FPCR and FPSR back exactly afterwards (NeonColumn).
    ColumnFpcr,
};

#define KAV_INTEGER_LANES "numeric/lanes/integer_lanes.h"

// The neon row's forms, preferred to the baseline row's (the shape of the
// rows: numeric/variants.h).
constexpr ColumnRow<FpState> NEON_COLUMNS[] = {
    // function, variant, lanes, needs, assumes, exactness argument, code
    {Column::ceil_n,  "neon", 2, FEATURE_NEON, FpState::ColumnFpcr, KAV_INTEGER_LANES, neon_column<Integer::ceil, direct::ceil_at>},
    {Column::floor_n, "neon", 2, FEATURE_NEON, FpState::ColumnFpcr, KAV_INTEGER_LANES, neon_column<Integer::floor, direct::floor_at>},
    {Column::snap_n,  "neon", 2, FEATURE_NEON, FpState::ColumnFpcr, KAV_INTEGER_LANES, neon_column<Integer::snap, direct::snap_at>},
    {Column::int_n,   "neon", 2, FEATURE_NEON, FpState::ColumnFpcr, KAV_INTEGER_LANES, neon_column<Integer::int_part, direct::int_at>},
};

#undef KAV_INTEGER_LANES

constexpr auto COLUMN_VARIANTS = join(NEON_COLUMNS, BASELINE_COLUMNS<FpState>);

}  // namespace

KAV_COLUMN_ENTRY_POINTS(COLUMN_VARIANTS, PROCESSOR_ROWS, processor_features)
