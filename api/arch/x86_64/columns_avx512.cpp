// The AVX-512 row of the column forms on x86-64 (columns.cpp takes it first
// where the processor and the operating system have AVX-512 F, DQ and VL):
// the forms of the AVX2 row on eight lanes instead of four, with the same
// exactness arguments, which hold lane by lane whatever the width:
//   - ceiling, floor, snap and the integer part: IntegerLanes
//     (numeric/lanes/integer_lanes.h) over LanesAvx512;
//   - the square root: SqrtLanes (sqrt_lanes.h), and the reciprocal:
//     RecipLanes (recip_lanes.h), the model for the lanes they leave;
//   - rounding to a unit whose multiple is n / m, to an integral unit, to
//     a unit of the decimal clean-up, and without a unit: HundredthLanes
//     (hundredth_lanes.h), the scalar direct form for the lanes it leaves
//     and the model for what that leaves;
//   - every other unit, and short columns, value by value as the other rows.
// The lane forms run under the default MXCSR (SseColumn), as in the AVX2
// row; they use the instruction's own rounding direction only where the
// AVX2 forms do (round to integer). Missing lanes, the column's last lanes
// and the statuses use the mask registers: a column's tail is read and
// written with masked loads and stores, which touch no byte outside the
// column.
//
// The library's sources are built with -ffp-contract=off (api/sources.txt),
// but R builds them with its own flags, under which GCC may fuse a product
// and a sum even between intrinsics: every fused operation the forms mean is
// written as one (fma, fnma, fms), and the arguments beside the lane forms
// allow for the few products that a compiler could still fuse with a sum
// (each such fusion only removes a rounding far inside the margins).
#include "api/arch/x86_64/columns_avx512.h"

#include <immintrin.h>

#include <bit>
#include <cstddef>
#include <cstdint>

#include "api/ending.h"
#include "api/arch/x86_64/column_state.h"
#include "numeric/round_unit.h"
#include "numeric/value.h"
#include "numeric/direct/unit_form.h"
#include "numeric/arch/x86_64/processor.h"
#include "numeric/arch/x86_64/target.h"

namespace kav::api::avx512 {

namespace {

// Value by value: through the functions of one value, which touch no state,
// when the column is short; else the model under the column's x87 state.
template <class One, class Model>
size_t by_value(size_t n, double* result, int32_t* status, const kav_options* options, One one, Model model) {
    const std::uint64_t missing = missing_bits_of(options);
    if (n < SHORT_COLUMN) {
        return each_value(n, result, status, [&](size_t i, double* r) {
            int32_t s = one(i, r);
            if (s != KAV_OK) store_bits(r, missing);
            return s;
        });
    }
    X87Column state;
    const Ending ending{missing};
    return each_value(n, result, status, [&](size_t i, double* r) { return model(i, r, ending); });
}

size_t sqrt_by_value(size_t n, const double* x, double* result, int32_t* status, const kav_options* options) {
    return by_value(
        n, result, status, options, [&](size_t i, double* r) { return kav_sqrt(item(x, i), r); },
        [&](size_t i, double* r, const Ending& e) { return fn::sqrt(BitsOperand{item_bits(x, i)}, r, e); });
}

size_t recip_by_value(size_t n, const double* x, double* result, int32_t* status, const kav_options* options) {
    return by_value(
        n, result, status, options, [&](size_t i, double* r) { return kav_recip(item(x, i), r); },
        [&](size_t i, double* r, const Ending& e) { return fn::recip(BitsOperand{item_bits(x, i)}, r, e); });
}

size_t round_by_value(size_t n, const double* x, std::uint64_t unit, std::int32_t count, double* result,
                      int32_t* status, const kav_options* options) {
    const double u = __builtin_bit_cast(double, unit);
    return by_value(
        n, result, status, options,
        [&](size_t i, double* r) { return count == 1 ? kav_round1(item(x, i), r) : kav_round(item(x, i), u, r); },
        [&](size_t i, double* r, const Ending& e) { return fn::round(Args{item_bits(x, i), unit, count}, r, e); });
}

}  // namespace

}  // namespace kav::api::avx512

#define KAV_LANES_TARGET KAV_AVX512
#include "numeric/arch/x86_64/lanes_avx512.h"
#include "numeric/lanes/integer_lanes.h"
#include "numeric/lanes/hundredth_lanes.h"
#include "numeric/lanes/sqrt_lanes.h"
#include "numeric/lanes/recip_lanes.h"

namespace kav::api::avx512 {

namespace {

using L = LanesAvx512;
using V = L::V;
static_assert(KAV_OK == 0);

KAV_AVX512 __mmask8 missing_lanes(V v) {
    const __m512i exponent = _mm512_set1_epi64(static_cast<long long>(EXPONENT_MASK));
    return _mm512_cmpeq_epi64_mask(_mm512_and_si512(_mm512_castpd_si512(v), exponent), exponent);
}

// f on every lane, missing lanes written as the missing value. Missing
// lanes are computed as +0, so that no NaN meets a comparison; so are the
// lanes past the column's end, which are neither read nor written.
template <V (*F)(V)>
KAV_AVX512 size_t lanes_column(size_t n, const double* x, double* result, int32_t* status, const kav_options* options) {
    SseColumn state;
    const V missing = L::splat_bits(missing_bits_of(options));
    size_t failed = 0;
    auto step = [&](size_t i, __mmask8 in) KAV_AVX512 {
        const V v = _mm512_maskz_loadu_pd(in, x + i);
        const __mmask8 m = missing_lanes(v);
        const V r = _mm512_mask_mov_pd(F(_mm512_maskz_mov_pd(static_cast<__mmask8>(~m), v)), m, missing);
        _mm512_mask_storeu_pd(result + i, in, r);
        failed += static_cast<size_t>(std::popcount(static_cast<unsigned>(m)));
        if (status != nullptr)
            _mm256_mask_storeu_epi32(status + i, in, _mm256_maskz_set1_epi32(m, KAV_MISSING_OPERAND));
    };
    size_t i = 0;
    for (; i + L::COUNT <= n; i += L::COUNT) step(i, 0xFF);
    if (i < n) step(i, static_cast<__mmask8>((1u << (n - i)) - 1));
    return failed;
}

using Integer = IntegerLanes<L>;

// The square root: the vector square root on lanes that are neither
// missing, nor negative, nor doubtful; the model on the rest, under both
// units' column states.
KAV_AVX512 size_t sqrt_column(size_t n, const double* x, double* result, int32_t* status, const kav_options* options) {
    SseColumn sse;
    X87Column x87;
    const Ending ending{missing_bits_of(options)};
    const V zero = L::zero(), one = L::splat(1.0);
    size_t failed = 0, i = 0;
    auto model = [&](double xi, size_t at) KAV_AVX512 {
        double r;
        Status st = fn::sqrt(BitsOperand{bits_of(xi)}, &r, ending);
        failed += put_value(result, status, at, r, st);
    };
    for (; i + L::COUNT <= n; i += L::COUNT) {
        const V v = L::load(x + i);
        // Missing and negative lanes (-0 is not negative) go to the model
        // too; they are computed on 1.0 meanwhile.
        const __mmask8 odd = missing_lanes(v) | _mm512_cmp_pd_mask(v, zero, _CMP_LT_OQ);
        V doubtful;
        const V s = SqrtLanes<L>::sqrt(_mm512_mask_mov_pd(v, odd, one), doubtful);
        const unsigned slow = odd | L::mask(doubtful);
        double operands[L::COUNT];
        if (slow != 0) [[unlikely]]
            L::store(operands, v);  // the result may be stored over them
        L::store(result + i, s);
        if (status != nullptr) _mm256_storeu_si256(reinterpret_cast<__m256i*>(status + i), _mm256_setzero_si256());
        if (slow != 0) [[unlikely]] {
            for (int k = 0; k < L::COUNT; ++k)
                if ((slow >> k & 1) != 0) model(operands[k], i + static_cast<size_t>(k));
        }
    }
    for (; i < n; ++i) model(item(x, i), i);
    return failed;
}

// The reciprocal: the vector division on lanes that are neither missing,
// nor outside the range of recip_lanes.h, nor doubtful; the model on the
// rest, queued, under both units' column states.
KAV_AVX512 size_t recip_column(size_t n, const double* x, double* result, int32_t* status, const kav_options* options) {
    SseColumn sse;
    X87Column x87;
    const Ending ending{missing_bits_of(options)};
    const V one = L::splat(1.0);
    size_t failed = 0, i = 0;
    auto model = [&](double xi, size_t at) KAV_AVX512 {
        double r;
        Status st = fn::recip(BitsOperand{bits_of(xi)}, &r, ending);
        failed += put_value(result, status, at, r, st);
    };
    DoubtfulQueue queue;
    for (; i + L::COUNT <= n; i += L::COUNT) {
        const V v = L::load(x + i);
        const __mmask8 odd = L::mask(RecipLanes<L>::outside(v));  // missing lanes among them
        V doubtful;
        const V r = RecipLanes<L>::recip(_mm512_mask_mov_pd(v, odd, one), doubtful);
        const unsigned slow = odd | L::mask(doubtful);
        if (slow != 0) [[unlikely]]
            queue.add(slow, L::COUNT, i, x, model);
        L::store(result + i, r);
        if (status != nullptr) _mm256_storeu_si256(reinterpret_cast<__m256i*>(status + i), _mm256_setzero_si256());
    }
    queue.drain(model);
    for (; i < n; ++i) model(item(x, i), i);
    return failed;
}

// Rounding to a unit whose multiple is n / m (0.01, 1, 0.05, 0.1, 0.25, 0.5,
// 0.001, ...: numeric/direct/unit_form.h): the exact vector form where it
// decides (hundredth_lanes.h), missing values in the lanes too; the lanes it
// leaves go to the scalar direct form with the unit's constants
// (round_direct, column_state.h), and what that leaves to the model.
// `count` 1 is rounding without a unit (then u is 1). An integral unit (5,
// 1000, ...) takes round_multiple instead, and a unit of the decimal
// clean-up (0.3, 2.5, ...) round_clean_up (then m is unused).
template <Route route>
KAV_AVX512 size_t divide_column(size_t n, const double* x, std::int32_t count, const UnitRoute& way, double* result,
                     int32_t* status, const kav_options* options) {
    SseColumn sse;
    X87Column x87;
    const std::uint64_t unit = way.form.unit_bits;
    const std::uint64_t missing_bits = missing_bits_of(options);
    const Ending ending{missing_bits};
    const V divisor = L::splat(static_cast<double>(way.divisor)), u = L::splat_bits(unit);
    const V inverse = L::splat(1.0 / __builtin_bit_cast(double, unit));  // under the column's MXCSR
    const V missing_value = L::splat_bits(missing_bits);
    const V limit = HundredthLanes<L>::divide_limit(way.divisor);
    const __m256i missing_status = _mm256_set1_epi32(KAV_MISSING_OPERAND);
    size_t failed = 0, i = 0;
    auto scalar = [&](double xi, size_t at) KAV_AVX512 {
        double r;
        Status st = round_direct(bits_of(xi), count, way.form, &r, ending);
        failed += put_value(result, status, at, r, st);
    };
    DoubtfulQueue queue;
    for (; i + L::COUNT <= n; i += L::COUNT) {
        // Missing lanes are computed too (under the column's MXCSR, which
        // masks every exception and is put back with its flags), then
        // replaced: one test of the register for them and the doubtful.
        const V v = L::load(x + i);
        const __mmask8 missing = missing_lanes(v);
        V to_model;
        V r = route == Route::Multiply  ? HundredthLanes<L>::round_multiple(v, inverse, u, to_model)
              : route == Route::CleanUp ? HundredthLanes<L>::round_clean_up(v, inverse, u, to_model)
                                        : HundredthLanes<L>::template round<false>(v, divisor, u, limit, to_model);
        const unsigned slow = L::mask(to_model) | missing;
        if (slow != 0) [[unlikely]] {
            if ((slow & ~missing) != 0) queue.add(slow & ~static_cast<unsigned>(missing), L::COUNT, i, x, scalar);
            r = _mm512_mask_mov_pd(r, missing, missing_value);
            failed += static_cast<size_t>(std::popcount(static_cast<unsigned>(missing)));
        }
        L::store(result + i, r);
        if (status != nullptr)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(status + i), _mm256_maskz_mov_epi32(missing, missing_status));
    }
    queue.drain(scalar);
    for (; i < n; ++i) scalar(item(x, i), i);
    return failed;
}

}  // namespace

}  // namespace kav::api::avx512

namespace kav::api::avx512 {

size_t ceil(size_t n, const double* x, double* result, int32_t* status, const kav_options* options) {
    return lanes_column<Integer::ceil>(n, x, result, status, options);
}
size_t floor(size_t n, const double* x, double* result, int32_t* status, const kav_options* options) {
    return lanes_column<Integer::floor>(n, x, result, status, options);
}
size_t snap(size_t n, const double* x, double* result, int32_t* status, const kav_options* options) {
    return lanes_column<Integer::snap>(n, x, result, status, options);
}
size_t int_part(size_t n, const double* x, double* result, int32_t* status, const kav_options* options) {
    return lanes_column<Integer::int_part>(n, x, result, status, options);
}
size_t sqrt(size_t n, const double* x, double* result, int32_t* status, const kav_options* options) {
    if (n < SHORT_COLUMN) return sqrt_by_value(n, x, result, status, options);
    return sqrt_column(n, x, result, status, options);
}
size_t recip(size_t n, const double* x, double* result, int32_t* status, const kav_options* options) {
    if (n < SHORT_COLUMN) return recip_by_value(n, x, result, status, options);
    return recip_column(n, x, result, status, options);
}
size_t round1(size_t n, const double* x, double* result, int32_t* status, const kav_options* options) {
    if (n < SHORT_COLUMN) return round_by_value(n, x, ONE_BITS, 1, result, status, options);
    return divide_column<Route::Divide>(n, x, 1, ONE_ROUTE, result, status, options);
}
// The unit's way back, made once for the column with the model's own
// operations (numeric/direct/unit_form.h), as in the AVX2 row.
size_t round_ns(size_t n, const double* x, double u, double* result, int32_t* status, const kav_options* options) {
    const std::uint64_t unit = bits_of(u);
    if (n >= SHORT_COLUMN && !is_missing(unit) && !sign_bit(unit) && unit >= 0x0010'0000'0000'0000) {
        UnitRoute way;
        if (unit_route(unit, way)) {
            switch (way.route) {
            case Route::Divide: return divide_column<Route::Divide>(n, x, 2, way, result, status, options);
            case Route::Multiply: return divide_column<Route::Multiply>(n, x, 2, way, result, status, options);
            case Route::CleanUp: return divide_column<Route::CleanUp>(n, x, 2, way, result, status, options);
            }
        }
    }
    return round_by_value(n, x, unit, 2, result, status, options);
}

}  // namespace kav::api::avx512
