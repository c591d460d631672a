// Integer functions with an absolute tolerance: ceiling, floor, snap to an
// integer, integer part.
//
// x +/- FUZZ_C is formed with a 64-bit significand, which holds it exactly
// for every double x that can lie within FUZZ_C of an integer without being
// one (|x| < 8192), so each result is what exact arithmetic gives:
//   ceil   ceiling of x - FUZZ_C      -0 for -1 + FUZZ_C < x < FUZZ_C
//   floor  floor of x + FUZZ_C        never -0
//   snap   n if |x - n| <= FUZZ_C for an integer n, else x unchanged
//   int    x if |x| > 2^53; floor of x + FUZZ_C if x > 0; else ceiling of
//          x - FUZZ_C (so -0 for -1 + FUZZ_C < x <= 0)
// A missing x is the only failure.
#pragma once

#include "numeric/missing.h"
#include "numeric/constants.h"
#include "numeric/operands.h"

namespace kav::inline KAV_MODEL_NAMESPACE::fn {

inline constexpr std::uint64_t TWO_53_BITS = 0x4340'0000'0000'0000;

inline constexpr model::ext FUZZ_C = model::load(FUZZ_C_BITS);
inline constexpr model::ext SNAP_TOL = model::load(SNAP_TOL_BITS);

template <class X, class Ending>
[[gnu::always_inline]] inline Status ceil(const X& value, double* result, const Ending& ending) {
    if (is_missing(value.bits())) return ending.missing(result);
    model::store_result(result, model::round_integral(value.value() - FUZZ_C, model::Rounding::Up));
    return RC_OK;
}

template <class X, class Ending>
[[gnu::always_inline]] inline Status floor(const X& value, double* result, const Ending& ending) {
    if (is_missing(value.bits())) return ending.missing(result);
    model::store_result(result, model::round_integral(value.value() + FUZZ_C, model::Rounding::Down));
    return RC_OK;
}

// f = floor(x + FUZZ_C) lies within FUZZ_C below x exactly when
// (x + FUZZ_C) - f <= 2 * FUZZ_C; then x snaps to f, otherwise it passes
// unchanged, bit for bit. f is an integer that a double holds exactly; the
// choice is made on the bits, without a branch.
template <class X, class Ending>
[[gnu::always_inline]] inline Status snap(const X& value, double* result, const Ending& ending) {
    std::uint64_t x = value.bits();
    if (is_missing(x)) return ending.missing(result);
    model::ext t = value.value() + FUZZ_C;
    model::ext f = model::round_integral(t, model::Rounding::Down);
    std::uint64_t snapped = model::double_bits(f);
    std::uint64_t keep_x = 0 - static_cast<std::uint64_t>(t - f > SNAP_TOL);
    store_bits(result, (x & keep_x) | (snapped & ~keep_x));
    return RC_OK;
}

// The tolerance moves x away from zero before it is truncated toward zero:
// floor(x + FUZZ_C) for x > 0, ceil(x - FUZZ_C) otherwise (zeros included).
// Rounding to nearest being symmetric, x - FUZZ_C is -(|x| + FUZZ_C), so
// both are floor(|x| + FUZZ_C) with a sign: minus for x <= 0 (+0 included,
// whose ceiling of -FUZZ_C is -0), put on the bits, without a branch. Above
// 2^53 nothing is rounded and the control word is left alone.
template <class X, class Ending>
[[gnu::always_inline]] inline Status int_part(const X& value, double* result, const Ending& ending) {
    std::uint64_t x = value.bits();
    if (is_missing(x)) return ending.missing(result);
    if (magnitude_bits(x) > TWO_53_BITS) {
        store_bits(result, x);
        return RC_OK;
    }
    std::uint64_t f = model::double_bits(model::round_integral(model::magnitude(value.value()) + FUZZ_C,
                                                               model::Rounding::Down));
    std::uint64_t minus = static_cast<std::int64_t>(x) <= 0 ? SIGN_MASK : 0;  // the sign bit, or +0
    store_bits(result, f | minus);
    return RC_OK;
}

}  // namespace kav::inline KAV_MODEL_NAMESPACE::fn
