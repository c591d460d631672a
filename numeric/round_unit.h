// Rounding to a multiple of a unit u, halves away from zero; without a unit
// (argument count 1) u is 1.
//
// Method, on a = |x| (the sign goes back on at the end):
//   - x comes back unchanged when u is below about |x| * 2^-53, and when the
//     count of units a / u reaches 2^53;
//   - a count q up to 2^49 rounds with a relative tolerance: it rounds up
//     when its fraction reaches 0.5 - min(q * 1E-12, 1E-6); a count between
//     2^49 and 2^53 rounds half up on its exact fraction;
//   - the multiple is built back by the unit's kind: u = 1 gives the count;
//     u = 0.01 divides by 100; an integer u > 1 multiplies; a u < 1 that is
//     within tolerance the reciprocal of an integer m divides by m; any other
//     u multiplies;
//   - a multiple formed by division snaps to an integer within 8 to 16 units
//     in the last place of it; one formed by multiplying with a non-integer
//     unit snaps to four decimal places within the same tolerance.
// Some intermediates (m, and the multiple cleaned to four places) are
// rounded to doubles where they are formed, as the results depend on it.
// The helpers are always inlined, since an extended value passed to a
// function goes through memory, and data-dependent choices are made without
// branches where the compiler allows (the sign goes back on by a multiply).
//
// Failures: x missing; u missing; u below the smallest normal double (zeros,
// negatives, subnormals), which the host also marks in the argument block. A multiple whose store
// would overflow the double range is rejected like an invalid unit.
#pragma once

#include "numeric/missing.h"
#include "numeric/constants.h"
#include "numeric/operands.h"

namespace kav::inline KAV_MODEL_NAMESPACE::fn {

namespace rounding {

using model::ext;
using model::load;

inline constexpr std::uint64_t SMALLEST_UNIT_BITS = 0x0010'0000'0000'0000;  // 2^-1022

inline constexpr ext ROUND_PASS_FACTOR = load(0x3CA0'0000'0000'0002);  // 2^-53 * (1 + 2^-51)
inline constexpr ext ROUND_FUZZ = load(ROUND_FUZZ_BITS);
inline constexpr ext ROUND_FUZZ_CAP = load(ROUND_FUZZ_CAP_BITS);
inline constexpr ext ROUND_SNAP_FACTOR = load(0x3CE0'0000'0000'0002);  // 2^-49 * (1 + 2^-51)
inline constexpr ext TWO_49 = load(0x4300'0000'0000'0000);
inline constexpr ext TWO_53 = load(0x4340'0000'0000'0000);
inline constexpr ext HALF = load(0x3FE0'0000'0000'0000);

[[gnu::always_inline]] inline ext floor_of(ext v) { return model::round_integral(v, model::Rounding::Down); }

// The relative snap tolerance of v, at most one half.
[[gnu::always_inline]] inline ext snap_tolerance(ext v) {
    ext tolerance = v * ROUND_SNAP_FACTOR;
    return tolerance > HALF ? HALF : tolerance;
}

// The count of units rounded half up, with the relative tolerance up to 2^49.
// Returns false when the count is 2^53 or more and x stays as it is.
[[gnu::always_inline]] inline bool round_count(ext q, ext& n) {
    if (q <= TWO_49) {
        ext f = q * ROUND_FUZZ;
        f = f > ROUND_FUZZ_CAP ? ROUND_FUZZ_CAP : f;
        n = floor_of(q + (f + HALF));
        return true;
    }
    if (q >= TWO_53) return false;
    ext r = model::fraction(q);  // exact, and leaves the control word alone
    n = q - r;
    if (r >= HALF) n += 1;
    return true;
}

// v moved to the nearest number with four decimal places when v * 10000
// lies within tolerance of an integer.
[[gnu::always_inline]] inline ext clean_decimals(ext v) {
    ext w = v * 10000;
    ext h = snap_tolerance(w);
    ext k = floor_of(w + h);
    ext cleaned = model::round_to_double(k) / 10000;
    return k + h >= w ? cleaned : v;
}

// v moved to an integer when it lies within tolerance of one. v is below
// 2^53 and s at most 1/2, so the integer j is at most 2^53: a double already.
[[gnu::always_inline]] inline ext snap_integer(ext v) {
    ext s = snap_tolerance(v);
    ext j = floor_of(v + s);
    return j + s >= v ? j : v;
}

// The multiple of the unit for the rounded count n.
[[gnu::always_inline]] inline ext multiply_back(ext n, std::uint64_t unit_bits) {
    if (unit_bits == ONE_BITS) return n;
    if (unit_bits == HUNDREDTH_BITS) return snap_integer(n / 100);
    ext u = model::load(unit_bits);
    if (u > 1) {
        ext v = n * u;
        return floor_of(u) == u ? v : clean_decimals(v);
    }
    // u < 1: is 1/u within tolerance the integer m?
    ext reciprocal = 1 / u;
    ext g = snap_tolerance(reciprocal);
    ext m = floor_of(reciprocal + g);
    ext md = model::round_to_double(m);
    if (m + g >= reciprocal) return snap_integer(n / md);
    return clean_decimals(n * u);
}

}  // namespace rounding

template <class Args, class Ending>
[[gnu::always_inline]] inline Status round(const Args& args, double* result, const Ending& ending) {
    using namespace rounding;
    const auto value = args.first();
    std::uint64_t x = value.bits();
    if (is_missing(x)) return ending.missing(result);
    bool negative = x > SIGN_MASK;  // the sign bit and a nonzero magnitude: -0 is not negative
    ext a = model::magnitude(value.value());

    std::uint64_t unit = ONE_BITS;
    ext q = a;
    if (args.count() != 1) {
        const auto unit_operand = args.second();
        unit = unit_operand.bits();
        if (is_missing(unit)) return ending.missing(result);
        if (sign_bit(unit) || unit < SMALLEST_UNIT_BITS) return ending.rejected(result);
        ext u = unit_operand.value();
        if (a * ROUND_PASS_FACTOR > u) {
            store_bits(result, x);
            return RC_OK;
        }
        q = a / u;
    }

    ext n;
    if (!round_count(q, n)) {
        store_bits(result, x);
        return RC_OK;
    }
    static constexpr std::uint64_t SIGN[2] = {ONE_BITS, ONE_BITS | SIGN_MASK};
    ext v = multiply_back(n, unit) * model::load_from(&SIGN[negative]);  // exact, and no branch on the sign
    if (model::store_overflows(v)) return ending.rejected(result);
    model::store_result(result, v);
    return RC_OK;
}

}  // namespace kav::inline KAV_MODEL_NAMESPACE::fn
