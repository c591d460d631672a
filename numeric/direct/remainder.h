// The remainder of truncated division (numeric/remainder.h) from an exact
// integer quotient and remainder: one hardware division, the rest integer
// arithmetic, with the model's results for every operand pair it decides.
//
// Why it is exact. Take a = |x| = ma * 2^ea and b = |y| = mb * 2^eb with
// significands of 53 bits, d = ea - eb. The model forms q = round64(a / b),
// t = floor(q), p = round64(b * t), r = round64(a - p), and stores r with
// the sign of x (a zero as +0); the signs come off and go back on because
// every rounding is symmetric.
//   - d < 0: a / b < 1 - 2^-53, so q < 1 and t = 0, and r = a: the result
//     is x.
//   - 0 <= d <= 62: the division of ma * 2^d by mb gives N = floor(a / b)
//     (below 2^63) and R, a / b = N + R / mb exactly. q keeps 64 - L bits of
//     the fraction (L the length of N), so t is N + 1 when R / mb rounded to
//     64 - L fraction bits reaches 1 (a tie goes up: N + 1 is the even
//     neighbour), that is when R * 2^(65-L) >= (2^(65-L) - 1) * mb, and N
//     otherwise. Since R <= mb - 1 that can only hold for 65 - L < 54, so
//     never while N < 2^11 (the carry the integer test detects).
//   - In units of 2^eb: P = mb * t is an integer of at most 116 bits; p is P
//     rounded to 64 bits (nearest, ties to even), p = P - e with |e| at most
//     half its last place, below 2^51. a - p = (R - mb * [t = N + 1]) + e is
//     an integer of magnitude below 2^54, which 64 bits hold: r is exact, and
//     the store rounds it once to 53 bits.
//   - Zeros and subnormal operands, results that would be subnormal or
//     beyond the range, and
//     d > 62 (d > 10 where the processor has no 128- by 64-bit division)
//     go to the model (the callers test for missing operands and a
//     zero divisor first).
// Integer arithmetic only: the division is the processor's integer one.
#pragma once

#include <cstdint>

#include "numeric/direct/fixed.h"

namespace kav::direct {

// (high * 2^64 + low) / divisor and its remainder, for high < divisor.
inline std::uint64_t divide(std::uint64_t high, std::uint64_t low, std::uint64_t divisor, std::uint64_t& remainder) {
#if defined(__x86_64__)
    std::uint64_t quotient;
    asm("divq %4" : "=a"(quotient), "=d"(remainder) : "a"(low), "d"(high), "rm"(divisor) : "cc");
    return quotient;
#else
    // Only dividends below 2^64 come here (see LARGEST_SHIFT): a 64-bit
    // division, which needs no run-time library.
    (void)high;
    remainder = low % divisor;
    return low / divisor;
#endif
}

// The largest exponent difference the form takes: a 128- by 64-bit division
// on x86-64; elsewhere a 64-bit one, so ma * 2^d must stay below 2^64.
#if defined(__x86_64__)
inline constexpr int LARGEST_SHIFT = 62;
#else
inline constexpr int LARGEST_SHIFT = 10;
#endif

// The remainder's bits into `out`; false where the model must decide.
inline bool mod_bits(std::uint64_t x, std::uint64_t y, std::uint64_t& out) {
    const std::uint64_t a = magnitude_bits(x), b = magnitude_bits(y);
    const int ea = static_cast<int>(exponent_field(a)), eb = static_cast<int>(exponent_field(b));
    if (ea == 0 || eb == 0) return false;
    const int d = ea - eb;
    if (d < 0) {
        out = x;
        return true;
    }
    if (d > LARGEST_SHIFT) return false;
    const std::uint64_t ma = significand(a), mb = significand(b);
    const int power = eb - 1075;
    if (d <= 10) {  // N < 2^11: no carry, and the remainder R is the result
        const std::uint64_t rest = (ma << d) % mb;
        if (rest == 0) {
            out = 0;
            return true;
        }
        if (top_bit(rest) + power + 1023 <= 0) return false;  // a subnormal result
        out = scaled_bits(rest, power) | (x & SIGN_MASK);
        return true;
    }
    const u128 dividend = u128{ma} << d;
    std::uint64_t rest;
    const std::uint64_t whole = divide(static_cast<std::uint64_t>(dividend >> 64), static_cast<std::uint64_t>(dividend), mb, rest);
    const int places = 65 - (top_bit(whole | 1) + 1);  // 65 - L, at most 64 (L = 1 for N = 0)
    const bool carry = (u128{rest} << places) >= ((u128{1} << places) - 1) * mb;
    const std::uint64_t t = whole + carry;
    const u128 product = u128{mb} * t;
    std::int64_t error = 0;  // product - round64(product)
    const int drop = top_bit(product) + 1 - 64;
    if (drop > 0) {
        const u128 unit = u128{1} << drop, low = product & (unit - 1), half = unit >> 1;
        const bool up = low > half || (low == half && (product & unit) != 0);
        error = static_cast<std::int64_t>(static_cast<std::uint64_t>(low)) - (up ? static_cast<std::int64_t>(unit) : 0);
    }
    const std::int64_t difference = static_cast<std::int64_t>(rest) - (carry ? static_cast<std::int64_t>(mb) : 0) + error;
    if (difference == 0) {
        out = 0;
        return true;
    }
    const std::uint64_t sign = (x ^ (difference < 0 ? SIGN_MASK : 0)) & SIGN_MASK;
    const u128 magnitude = round_to_bits(static_cast<std::uint64_t>(difference < 0 ? -difference : difference), 53);
    const int field = top_bit(magnitude) + power + 1023;
    if (field <= 0 || field >= 2047) return false;  // a subnormal result, or one beyond the range
    out = scaled_bits(magnitude, power) | sign;
    return true;
}

}  // namespace kav::direct
