// Value functions: absolute value, reciprocal, sign, square root.
//
// Each tests its operand for a missing value on the raw bits first. Absolute
// value and sign work on the bits alone and never touch the floating-point
// unit. Square root and reciprocal form the result in the extended format and
// round it once more to a double when they store it, so they are not always
// the correctly rounded double result (about one operand in 4,000 differs by
// one unit in the last place).
#pragma once

#include "numeric/missing.h"
#include "numeric/operands.h"

namespace kav::inline KAV_MODEL_NAMESPACE::fn {

inline constexpr std::uint64_t MINUS_ONE_BITS = 0xBFF0'0000'0000'0000;

// |x| at or below 2^-1024 (a subnormal): its reciprocal exceeds every double.
inline constexpr std::uint64_t RECIPROCAL_OVERFLOW_BITS = 0x0004'0000'0000'0000;

inline bool is_negative_nonzero(std::uint64_t bits) { return sign_bit(bits) && !is_zero_bits(bits); }

// |x|: the sign bit cleared, so -0.0 gives +0.0 and every magnitude stays.
template <class X, class Ending>
[[gnu::always_inline]] inline Status abs(const X& value, double* result, const Ending& ending) {
    std::uint64_t x = value.bits();
    if (is_missing(x)) return ending.missing(result);
    store_bits(result, magnitude_bits(x));
    return RC_OK;
}

// 1.0 for x > 0, +0.0 for either zero, -1.0 for x < 0; never -0.0.
template <class X, class Ending>
[[gnu::always_inline]] inline Status sign(const X& value, double* result, const Ending& ending) {
    std::uint64_t x = value.bits();
    if (is_missing(x)) return ending.missing(result);
    store_bits(result, is_zero_bits(x) ? 0 : sign_bit(x) ? MINUS_ONE_BITS : ONE_BITS);
    return RC_OK;
}

// Square root for x >= 0; -0.0 passes and gives -0.0; any x < 0 is invalid.
template <class X, class Ending>
[[gnu::always_inline]] inline Status sqrt(const X& value, double* result, const Ending& ending) {
    std::uint64_t x = value.bits();
    if (is_missing(x)) return ending.missing(result);
    if (is_negative_nonzero(x)) return ending.invalid(result);
    model::store_result(result, model::square_root(value.value()));
    return RC_OK;
}

// 1/x for x != 0. An x of magnitude at most 2^-1024 has a reciprocal beyond
// the largest double; it is invalid like a zero rather than overflowing.
template <class X, class Ending>
[[gnu::always_inline]] inline Status recip(const X& value, double* result, const Ending& ending) {
    std::uint64_t x = value.bits();
    if (is_missing(x)) return ending.missing(result);
    if (magnitude_bits(x) <= RECIPROCAL_OVERFLOW_BITS) return ending.invalid(result);
    model::store_result(result, model::ext(1) / value.value());
    return RC_OK;
}

}  // namespace kav::inline KAV_MODEL_NAMESPACE::fn
