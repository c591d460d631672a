// The column forms on x86-64 (in place of api/columns.cpp), built with the
// x87 model.
//
// Each column takes the fastest exact path the processor has, from the
// table of forms at the end of this file (its rows are those of
// numeric/arch/x86_64/forms.h), chosen once on the first call (the
// environment variable KAV_FORMS forces a row of processors):
//   - absolute value, sign and stored-length truncation work on the bits,
//     in integer registers, and touch no floating-point state;
//   - ceiling, floor, snap and the integer part take the exact double forms
//     of numeric/lanes/integer_lanes.h, four values at a time with
//     AVX2, else the scalar direct forms of numeric/direct/integer.h;
//   - the square root takes the vector square root where it provably equals
//     the model's (numeric/lanes/sqrt_lanes.h: AVX2 and FMA), the model
//     for the rare doubtful lanes;
//   - rounding to a unit whose multiple is n / m for an integer m up to 2^10
//     (0.01, 1, 0.05, 0.1, 0.25, 0.5, 0.001, ..., chosen once per column by
//     numeric/direct/unit_form.h) and rounding without a unit take the exact
//     vector form of numeric/lanes/hundredth_lanes.h (AVX2 and FMA),
//     and the lanes it leaves (about 1 in 100 of mixed data: doubtful
//     counts, and counts from 2^49 on where the integer snap may act) the
//     scalar direct form with the unit's constants made once, the model
//     only for what that leaves; integral units (5, 1000, ...) the
//     same count with the multiple n * u and a test for its double rounding;
//     units of the decimal clean-up (0.3, 2.5, ...) the same count with the
//     clean-up's test; other units (1/m, m above 2^10), and every unit
//     without AVX2, the scalar direct form (numeric/direct/round_unit.h); a
//     unit per value the scalar direct form as the functions of one value
//     run it;
//   - the reciprocal takes the vector division where it provably equals the
//     model's (numeric/lanes/recip_lanes.h: AVX2 and FMA), the model
//     for the rare doubtful lanes; without AVX2 the x87 model value by
//     value, in a tight loop;
//   - the remainder runs its steps in a loop of its own on the x87.
// The floating-point state a path uses is set once per column and put back
// exactly as it was afterwards: the SSE paths save the MXCSR and run under
// the default one (all exceptions masked, rounding to nearest, no
// flush-to-zero); the x87 paths save the whole x87 environment (control
// word, exception flags) and run with all exceptions masked, rounding to
// nearest with 64-bit precision. Saving and restoring the x87 environment
// costs about as much as a hundred values, so a short column goes value by
// value through the functions of one value, which touch no state at all.
#include <kavwumod/kavwumod.h>

#include <immintrin.h>

#include <bit>
#include <cstdlib>
#include <cstddef>
#include <cstdint>

#include "api/column_table.h"
#include "api/direct_columns.h"
#include "api/ending.h"
#include "catalog/functions.h"
#include "api/arch/x86_64/column_state.h"
#include "api/arch/x86_64/columns_avx512.h"
#include "numeric/integer.h"
#include "numeric/remainder.h"
#include "numeric/round_unit.h"
#include "numeric/value.h"
#include "numeric/direct/integer.h"
#include "numeric/direct/unit_form.h"
#include "numeric/arch/x86_64/forms.h"
#include "numeric/arch/x86_64/target.h"

namespace kav::api {

namespace {

// --- Value by value ---------------------------------------------------------

template <Status (*F)(const BitsOperand&, double*, const Ending&)>
size_t model_column(size_t n, const double* x, double* result, int32_t* status, const kav_options* options) {
    const Ending ending{missing_bits_of(options)};
    return each_value(n, result, status, [&](size_t i, double* r) { return F(BitsOperand{item_bits(x, i)}, r, ending); });
}

// The model's functions, as plain functions of an operand.
Status abs_of(const BitsOperand& x, double* r, const Ending& e) { return fn::abs(x, r, e); }
Status sign_of(const BitsOperand& x, double* r, const Ending& e) { return fn::sign(x, r, e); }
Status sqrt_of(const BitsOperand& x, double* r, const Ending& e) { return fn::sqrt(x, r, e); }
Status recip_of(const BitsOperand& x, double* r, const Ending& e) { return fn::recip(x, r, e); }
Status round1_of(const BitsOperand& x, double* r, const Ending& e) { return fn::round(Args{x.bits(), 0, 1}, r, e); }

// A column on the x87, or value by value without any state when short.
template <Status (*F)(const BitsOperand&, double*, const Ending&), int32_t (*one)(double, double*)>
size_t x87_column(size_t n, const double* x, double* result, int32_t* status, const kav_options* options) {
    if (n < SHORT_COLUMN) {
        const std::uint64_t missing = missing_bits_of(options);
        return each_value(n, result, status, [&](size_t i, double* r) {
            int32_t s = one(item(x, i), r);
            if (s != KAV_OK) store_bits(r, missing);
            return s;
        });
    }
    X87Column state;
    return model_column<F>(n, x, result, status, options);
}

template <Status (*F)(std::uint64_t, std::uint64_t, double*, const Ending&), int32_t (*one)(double, double, double*)>
size_t x87_pair_column(size_t n, const double* x, const double* y, double y_all, double* result, int32_t* status,
                       const kav_options* options) {
    const std::uint64_t missing = missing_bits_of(options);
    auto second = [&](size_t i) { return y != nullptr ? item(y, i) : y_all; };
    if (n < SHORT_COLUMN) {
        return each_value(n, result, status, [&](size_t i, double* r) {
            int32_t s = one(item(x, i), second(i), r);
            if (s != KAV_OK) store_bits(r, missing);
            return s;
        });
    }
    X87Column state;
    const Ending ending{missing};
    return each_value(n, result, status,
                      [&](size_t i, double* r) { return F(item_bits(x, i), bits_of(second(i)), r, ending); });
}

Status mod_of(std::uint64_t x, std::uint64_t y, double* r, const Ending& e) { return fn::mod(Args{x, y}, r, e); }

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
    if (n < SHORT_COLUMN) return x87_pair_column<mod_of, kav_mod>(n, x, y, y_all, result, status, options);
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
Status round_of(std::uint64_t x, std::uint64_t u, double* r, const Ending& e) { return fn::round(Args{x, u}, r, e); }

// Stored-length truncation is integer work only.
template <bool per_value_length>
size_t trunc_len_column(size_t n, const double* x, const double* length, double length_all, double* result,
                        int32_t* status, const kav_options* options) {
    const Ending ending{missing_bits_of(options)};
    return each_value(n, result, status, [&](size_t i, double* r) {
        return trunc_len(item_bits(x, i), per_value_length ? item_bits(length, i) : bits_of(length_all), r, ending);
    });
}

}  // namespace

}  // namespace kav::api

// --- Lanes ----------------------------------------------------------------------

#define KAV_LANES_TARGET KAV_AVX2
#include "numeric/lanes/integer_lanes.h"
#include "numeric/arch/x86_64/lanes_avx2.h"
#include "numeric/lanes/hundredth_lanes.h"
#include "numeric/lanes/sqrt_lanes.h"
#include "numeric/lanes/recip_lanes.h"

namespace kav::api {

namespace {

// f on every lane, missing lanes written as the missing value. Missing
// lanes are computed as +0, so that no NaN meets a comparison. The last
// lanes of the column go through a buffer of one register.
template <class L, typename L::V (*F)(typename L::V)>
KAV_AVX2 size_t lanes_column(size_t n, const double* x, double* result, int32_t* status,
                                                   const kav_options* options) {
    using V = typename L::V;
    SseColumn state;
    const V exponent = L::splat_bits(EXPONENT_MASK);
    const V missing = L::splat_bits(missing_bits_of(options));
    size_t failed = 0;
    auto step = [&](const double* in, double* out, int32_t* st) KAV_AVX2 {
        V v = L::load(in);
        V m = L::bits_missing(v, exponent);
        L::store(out, L::select(m, missing, F(L::andnot(m, v))));
        failed += static_cast<size_t>(std::popcount(static_cast<unsigned>(L::lanes_set(m))));
        if (st != nullptr) L::store_status(st, m, KAV_MISSING_OPERAND);
    };
    size_t i = 0;
    for (; i + L::COUNT <= n; i += L::COUNT) step(x + i, result + i, status != nullptr ? status + i : nullptr);
    if (i < n) {
        double in[L::COUNT] = {}, out[L::COUNT];
        int32_t st[L::COUNT];
        for (size_t k = 0; k < n - i; ++k) in[k] = item(x, i + k);
        step(in, out, st);
        for (size_t k = 0; k < n - i; ++k) {
            put_item(result, i + k, out[k]);
            if (status != nullptr) put_status(status, i + k, st[k]);
        }
    }
    return failed;
}

using Avx2 = IntegerLanes<LanesAvx2>;

// The square root with AVX2 and FMA: the vector square root on lanes that
// are neither missing, nor negative, nor doubtful; the model on the rest,
// four lanes at a time, under both units' column states.
KAV_AVX2 size_t sqrt_column(size_t n, const double* x, double* result, int32_t* status, const kav_options* options) {
    using L = LanesAvx2;
    using V = L::V;
    if (n < SHORT_COLUMN) return x87_column<sqrt_of, kav_sqrt>(n, x, result, status, options);
    SseColumn sse;
    X87Column x87;
    const Ending ending{missing_bits_of(options)};
    const V zero = L::zero(), one = L::splat(1.0);
    size_t failed = 0, i = 0;
    for (; i + L::COUNT <= n; i += L::COUNT) {
        V v = L::load(x + i);
        // Missing and negative lanes (-0 is not negative) go to the model
        // too; they are computed on 1.0 meanwhile.
        V odd = L::or_(L::bits_missing(v, L::splat_bits(EXPONENT_MASK)), L::lt(v, zero));
        V doubtful;
        V s = SqrtLanes<L>::sqrt(L::select(odd, one, v), doubtful);
        int slow = L::lanes_set(L::or_(odd, doubtful));
        double operands[L::COUNT];
        if (slow != 0) [[unlikely]]
            L::store(operands, v);  // the result may be stored over them
        L::store(result + i, s);
        if (status != nullptr) L::store_status(status + i, zero, 0);
        if (slow != 0) [[unlikely]] {
            for (int k = 0; k < L::COUNT; ++k) {
                if ((slow >> k & 1) == 0) continue;
                double r;
                Status st = fn::sqrt(BitsOperand{bits_of(operands[k])}, &r, ending);
                failed += put_value(result, status, i + k, r, st);
            }
        }
    }
    for (; i < n; ++i) {
        double r;
        Status st = fn::sqrt(BitsOperand{item_bits(x, i)}, &r, ending);
        failed += put_value(result, status, i, r, st);
    }
    return failed;
}

// The reciprocal with AVX2 and FMA: the vector division on lanes that are
// neither missing, nor outside the range of recip_lanes.h, nor doubtful;
// the model on the rest, queued, under both units' column states.
KAV_AVX2 size_t recip_column(size_t n, const double* x, double* result, int32_t* status, const kav_options* options) {
    using L = LanesAvx2;
    using V = L::V;
    if (n < SHORT_COLUMN) return x87_column<recip_of, kav_recip>(n, x, result, status, options);
    SseColumn sse;
    X87Column x87;
    const Ending ending{missing_bits_of(options)};
    const V zero = L::zero(), one = L::splat(1.0);
    size_t failed = 0, i = 0;
    auto model = [&](double xi, size_t at) KAV_AVX2 {
        double r;
        Status st = fn::recip(BitsOperand{bits_of(xi)}, &r, ending);
        failed += put_value(result, status, at, r, st);
    };
    DoubtfulQueue queue;
    for (; i + L::COUNT <= n; i += L::COUNT) {
        V v = L::load(x + i);
        V odd = RecipLanes<L>::outside(v);  // missing lanes among them
        V doubtful;
        V r = RecipLanes<L>::recip(L::select(odd, one, v), doubtful);
        int slow = L::lanes_set(L::or_(odd, doubtful));
        if (slow != 0) [[unlikely]]
            queue.add(static_cast<unsigned>(slow), L::COUNT, i, x, model);
        L::store(result + i, r);
        if (status != nullptr) L::store_status(status + i, zero, 0);
    }
    queue.drain(model);
    for (; i < n; ++i) model(item(x, i), i);
    return failed;
}

// Rounding to a unit whose multiple is n / m (0.01, 1, 0.05, 0.1, 0.25,
// 0.5, 0.001, ...: numeric/direct/unit_form.h) with AVX2 and FMA: the exact
// vector form where it decides (hundredth_lanes.h), missing values in the
// lanes too; the lanes it leaves go to the scalar direct form with the
// unit's constants `way.form` (round_direct), and what that leaves to the
// model. `count` 1 is rounding without a unit (then u is 1). An integral
// unit (5, 1000, ...) takes round_multiple instead, and a unit of the
// decimal clean-up (0.3, 2.5, ...) round_clean_up (then m is unused).
template <Route route>
KAV_AVX2 size_t divide_column(size_t n, const double* x, std::int32_t count, const UnitRoute& way, double* result,
                     int32_t* status, const kav_options* options) {
    using L = LanesAvx2;
    using V = L::V;
    SseColumn sse;
    X87Column x87;
    const std::uint64_t unit = way.form.unit_bits;
    const std::uint64_t missing_bits = missing_bits_of(options);
    const Ending ending{missing_bits};
    const V exponent = L::splat_bits(EXPONENT_MASK), missing_value = L::splat_bits(missing_bits);
    const V divisor = L::splat(static_cast<double>(way.divisor)), u = L::splat_bits(unit);
    const V inverse = L::splat(1.0 / __builtin_bit_cast(double, unit));  // under the column's MXCSR
    const V limit = HundredthLanes<L>::divide_limit(way.divisor);
    size_t failed = 0, i = 0;
    auto scalar = [&](double xi, size_t at) KAV_AVX2 {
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
        const V missing = L::bits_missing(v, exponent);
        V to_model;
        V r = route == Route::Multiply  ? HundredthLanes<L>::round_multiple(v, inverse, u, to_model)
              : route == Route::CleanUp ? HundredthLanes<L>::round_clean_up(v, inverse, u, to_model)
                                        : HundredthLanes<L>::template round<false>(v, divisor, u, limit, to_model);
        const int slow = L::lanes_set(L::or_(missing, to_model));
        if (slow != 0) [[unlikely]] {
            const int odd = L::lanes_set(missing);
            if ((slow & ~odd) != 0) queue.add(static_cast<unsigned>(slow & ~odd), L::COUNT, i, x, scalar);
            r = L::select(missing, missing_value, r);
            failed += static_cast<size_t>(std::popcount(static_cast<unsigned>(odd)));
        }
        L::store(result + i, r);
        if (status != nullptr) L::store_status(status + i, missing, KAV_MISSING_OPERAND);
    }
    queue.drain(scalar);
    for (; i < n; ++i) scalar(item(x, i), i);
    return failed;
}

}  // namespace

}  // namespace kav::api

namespace kav::api {
namespace {
size_t round_pairs_direct(size_t n, const double* x, const double* u, double* result, int32_t* status,
                          const kav_options* options);
size_t direct_round_column(size_t n, const double* x, std::uint64_t unit, std::int32_t count, double* result,
                           int32_t* status, const kav_options* options);
}  // namespace
}  // namespace kav::api

// --- The forms ---------------------------------------------------------------------

using namespace kav::api;

extern "C" {

static size_t abs_column(size_t n, const double* x, double* result, int32_t* status, const kav_options* options) {
    return model_column<abs_of>(n, x, result, status, options);
}
static size_t sign_column(size_t n, const double* x, double* result, int32_t* status, const kav_options* options) {
    return model_column<sign_of>(n, x, result, status, options);
}
static size_t recip_x87(size_t n, const double* x, double* result, int32_t* status, const kav_options* options) {
    return x87_column<recip_of, kav_recip>(n, x, result, status, options);
}
static size_t round1_x87(size_t n, const double* x, double* result, int32_t* status, const kav_options* options) {
    return x87_column<round1_of, kav_round1>(n, x, result, status, options);
}
static size_t round1_avx2(size_t n, const double* x, double* result, int32_t* status, const kav_options* options) {
    if (n >= SHORT_COLUMN) return divide_column<Route::Divide>(n, x, 1, ONE_ROUTE, result, status, options);
    return round1_x87(n, x, result, status, options);
}

static size_t mod_n_x87(size_t n, const double* x, const double* y, double* result, int32_t* status, const kav_options* o) {
    return mod_column<true>(n, x, y, 0, result, status, o);
}
static size_t mod_ns_x87(size_t n, const double* x, double y, double* result, int32_t* status, const kav_options* o) {
    return mod_column<false>(n, x, nullptr, y, result, status, o);
}
// A unit per value: the direct form of one value, value by value, under the
// column's x87 state for what it leaves to the model.
static size_t round_n_direct(size_t n, const double* x, const double* u, double* result, int32_t* status,
                             const kav_options* o) {
    return round_pairs_direct(n, x, u, result, status, o);
}
static size_t round_ns_x87(size_t n, const double* x, double u, double* result, int32_t* status, const kav_options* o) {
    return x87_pair_column<round_of, kav_round>(n, x, nullptr, u, result, status, o);
}
// The unit's way back, made once for the column (numeric/direct/unit_form.h);
// a unit whose multiple is n / m, an integral one or one of the decimal
// clean-up takes a vector form, the others (m above 2^10) the scalar direct
// form.
static size_t round_ns_avx2(size_t n, const double* x, double u, double* result, int32_t* status, const kav_options* o) {
    const std::uint64_t unit = bits_of(u);
    if (n >= SHORT_COLUMN && !kav::is_missing(unit) && !kav::sign_bit(unit) && unit >= 0x0010'0000'0000'0000) {
        UnitRoute way;
        if (unit_route(unit, way)) {
            switch (way.route) {
            case Route::Divide: return divide_column<Route::Divide>(n, x, 2, way, result, status, o);
            case Route::Multiply: return divide_column<Route::Multiply>(n, x, 2, way, result, status, o);
            case Route::CleanUp: return divide_column<Route::CleanUp>(n, x, 2, way, result, status, o);
            }
        }
        return direct_round_column(n, x, unit, 2, result, status, o);
    }
    return round_ns_x87(n, x, u, result, status, o);
}
static size_t trunc_len_n_bits(size_t n, const double* x, const double* length, double* result, int32_t* status,
                               const kav_options* o) {
    return trunc_len_column<true>(n, x, length, 0, result, status, o);
}
static size_t trunc_len_ns_bits(size_t n, const double* x, double length, double* result, int32_t* status,
                                const kav_options* o) {
    return trunc_len_column<false>(n, x, nullptr, length, result, status, o);
}


}  // extern "C"

namespace kav::api {

namespace {

// --- Scalar direct forms, for processors without AVX2 ----------------------------

// Rounding to one unit by the scalar direct form, the unit's constants made
// once.
size_t direct_round_column(size_t n, const double* x, std::uint64_t unit, std::int32_t count, double* result,
                           int32_t* status, const kav_options* options) {
    X87Column state;
    const kav::direct::UnitForm form = count == 1 ? kav::direct::NO_UNIT : kav::direct_unit::unit_form(unit);
    const Ending ending{missing_bits_of(options)};
    return each_value(n, result, status,
                      [&](size_t i, double* r) { return round_direct(item_bits(x, i), count, form, r, ending); });
}

// Rounding with a unit per value (kav_round_n): each value as the function
// of one value computes it (api/values.cpp: the compiled-in table of common
// units, else the unit's constants from its bits), with the x87 model for
// what the direct form leaves.
size_t round_pairs_direct(size_t n, const double* x, const double* u, double* result, int32_t* status,
                          const kav_options* options) {
    if (n < SHORT_COLUMN) return x87_pair_column<round_of, kav_round>(n, x, u, 0, result, status, options);
    X87Column state;
    const Ending ending{missing_bits_of(options)};
    return each_value(n, result, status, [&](size_t i, double* r) {
        return composed::direct_round(Args{item_bits(x, i), item_bits(u, i)}, r, ending);
    });
}

size_t round1_direct(size_t n, const double* x, double* result, int32_t* status, const kav_options* options) {
    if (n < SHORT_COLUMN) return round1_x87(n, x, result, status, options);
    return direct_round_column(n, x, kav::ONE_BITS, 1, result, status, options);
}

size_t round_ns_direct(size_t n, const double* x, double u, double* result, int32_t* status, const kav_options* o) {
    const std::uint64_t unit = bits_of(u);
    if (n < SHORT_COLUMN || kav::is_missing(unit) || kav::sign_bit(unit) || unit < 0x0010'0000'0000'0000)
        return round_ns_x87(n, x, u, result, status, o);
    return direct_round_column(n, x, unit, 2, result, status, o);
}

}  // namespace

}  // namespace kav::api


// --- The table of forms, chosen once -------------------------------------------------

namespace {

using ColumnForm = kav::api::ColumnRow<kav::FpState>;
using enum kav::FpState;
using kav::FEATURE_AVX2_FMA;
using kav::FEATURE_AVX512;

#define KAV_INTEGER_LANES "numeric/lanes/integer_lanes.h"
#define KAV_DIRECT_INTEGER "numeric/direct/integer.h"
#define KAV_HUNDREDTH_LANES "numeric/lanes/hundredth_lanes.h"
#define KAV_THIS_FILE "api/arch/x86_64/columns.cpp"

// For each entry point its forms, the preferred first (the shape of the
// rows: numeric/arch/x86_64/forms.h). A column shorter than SHORT_COLUMN
// goes value by value through the functions of one value in every form.
constexpr ColumnForm COLUMN_FORMS[] = {
    // function, form, lanes, needs, assumes, exactness argument, code
    {Column::abs_n,        "bits",     1, 0,                None,               "numeric/value.h", abs_column},
    {Column::ceil_n,       "avx512",   8, FEATURE_AVX512,   ColumnMxcsr,        KAV_INTEGER_LANES,
     avx512::ceil},
    {Column::ceil_n,       "avx2",     4, FEATURE_AVX2_FMA, ColumnMxcsr,        KAV_INTEGER_LANES,
     lanes_column<LanesAvx2, Avx2::ceil>},
    {Column::ceil_n,       "baseline", 1, 0,                None,               KAV_DIRECT_INTEGER,
     direct_integer_column<kav::direct::ceil_at>},
    {Column::floor_n,      "avx512",   8, FEATURE_AVX512,   ColumnMxcsr,        KAV_INTEGER_LANES,
     avx512::floor},
    {Column::floor_n,      "avx2",     4, FEATURE_AVX2_FMA, ColumnMxcsr,        KAV_INTEGER_LANES,
     lanes_column<LanesAvx2, Avx2::floor>},
    {Column::floor_n,      "baseline", 1, 0,                None,               KAV_DIRECT_INTEGER,
     direct_integer_column<kav::direct::floor_at>},
    {Column::snap_n,       "avx512",   8, FEATURE_AVX512,   ColumnMxcsr,        KAV_INTEGER_LANES,
     avx512::snap},
    {Column::snap_n,       "avx2",     4, FEATURE_AVX2_FMA, ColumnMxcsr,        KAV_INTEGER_LANES,
     lanes_column<LanesAvx2, Avx2::snap>},
    {Column::snap_n,       "baseline", 1, 0,                None,               KAV_DIRECT_INTEGER,
     direct_integer_column<kav::direct::snap_at>},
    {Column::int_n,        "avx512",   8, FEATURE_AVX512,   ColumnMxcsr,        KAV_INTEGER_LANES,
     avx512::int_part},
    {Column::int_n,        "avx2",     4, FEATURE_AVX2_FMA, ColumnMxcsr,        KAV_INTEGER_LANES,
     lanes_column<LanesAvx2, Avx2::int_part>},
    {Column::int_n,        "baseline", 1, 0,                None,               KAV_DIRECT_INTEGER,
     direct_integer_column<kav::direct::int_at>},
    {Column::mod_n,        "x87",      1, 0,                ColumnWord,         KAV_THIS_FILE, mod_n_x87},
    {Column::mod_ns,       "x87",      1, 0,                ColumnWord,         KAV_THIS_FILE, mod_ns_x87},
    {Column::recip_n,      "avx512",   8, FEATURE_AVX512,   ColumnWordAndMxcsr, "numeric/lanes/recip_lanes.h",
     avx512::recip},
    {Column::recip_n,      "avx2",     4, FEATURE_AVX2_FMA, ColumnWordAndMxcsr, "numeric/lanes/recip_lanes.h",
     recip_column},
    {Column::recip_n,      "x87",      1, 0,                ColumnWord,         "numeric/value.h", recip_x87},
    {Column::round_n,      "direct",   1, 0,                ColumnWord,         "numeric/direct/round_unit.h",
     round_n_direct},
    {Column::round_ns,     "avx512",   8, FEATURE_AVX512,   ColumnWordAndMxcsr, KAV_HUNDREDTH_LANES,
     avx512::round_ns},
    {Column::round_ns,     "avx2",     4, FEATURE_AVX2_FMA, ColumnWordAndMxcsr, KAV_HUNDREDTH_LANES, round_ns_avx2},
    {Column::round_ns,     "baseline", 1, 0,                ColumnWord,         "numeric/direct/round_unit.h",
     round_ns_direct},
    {Column::round1_n,     "avx512",   8, FEATURE_AVX512,   ColumnWordAndMxcsr, KAV_HUNDREDTH_LANES,
     avx512::round1},
    {Column::round1_n,     "avx2",     4, FEATURE_AVX2_FMA, ColumnWordAndMxcsr, KAV_HUNDREDTH_LANES, round1_avx2},
    {Column::round1_n,     "baseline", 1, 0,                ColumnWord,         "numeric/direct/round_unit.h",
     round1_direct},
    {Column::sign_n,       "bits",     1, 0,                None,               "numeric/value.h", sign_column},
    {Column::sqrt_n,       "avx512",   8, FEATURE_AVX512,   ColumnWordAndMxcsr, "numeric/lanes/sqrt_lanes.h",
     avx512::sqrt},
    {Column::sqrt_n,       "avx2",     4, FEATURE_AVX2_FMA, ColumnWordAndMxcsr, "numeric/lanes/sqrt_lanes.h",
     sqrt_column},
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
#undef KAV_THIS_FILE

static_assert(table_is_whole(COLUMN_FORMS), "every entry point has a form on every processor, in its calling form");

const ChosenColumns& chosen() { return chosen_columns<COLUMN_FORMS, kav::PROCESSOR_ROWS, kav::processor_features>(); }

}  // namespace

extern "C" {

KAV_COLUMN_ENTRY_POINTS

}  // extern "C"
