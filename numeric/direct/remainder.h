// The remainder of truncated division (numeric/remainder.h) from an exact
// integer remainder: one hardware division, the rest integer arithmetic,
// with the model's results for every operand pair it decides.
//
// Why it is exact. Take a = |x| = ma * 2^ea and b = |y| = mb * 2^eb with
// significands of 53 bits, d = ea - eb. The model forms q = round64(a / b),
// t = floor(q), p = round64(b * t), r = round64(a - p), and stores r with
// the sign of x (a zero as +0); the signs come off and go back on because
// every rounding is symmetric. Below, in units of 2^eb: a = ma * 2^d.
//   - d < 0: a / b < 1 - 2^-53, so q < 1 and t = 0, and r = a: the result
//     is x.
//   - 0 <= d <= 62: the division of ma * 2^d by mb gives N = floor(a / b)
//     (below 2^63) and R, a / b = N + R / mb exactly. q keeps 64 - L bits of
//     the fraction (L the length of N), so t is N + 1 when R / mb rounded to
//     64 - L fraction bits reaches 1 (a tie goes up: N + 1 is the even
//     neighbour), that is when R * 2^(65-L) >= (2^(65-L) - 1) * mb, and N
//     otherwise: the carry. It is (mb - R) * 2^(65-L) <= mb with mb - R >= 1
//     and mb < 2^53, so it needs 65 - L <= 52, L >= 13.
//   - P = mb * t = a - R' with R' = R - mb * [t = N + 1], |R'| < mb, is an
//     integer of at most 54 + d bits; p is P rounded to 64 bits (nearest,
//     ties to even): to a multiple of 2^s where P has 64 + s bits (s = 0:
//     nothing is rounded). When s > 0, s <= d - 10, so a = ma * 2^d is an
//     even multiple of 2^s; rounding to the nearest multiple of 2^s, ties
//     to the even one, commutes with negation and with adding an even
//     multiple of 2^s, so a - p = a - round(P) = round(a - P): R' rounded
//     to a multiple of 2^s, to nearest, ties to the even multiple.
//   - r = a - p is exact: it is a multiple of 2^s with |a - p| < mb +
//     2^(s-1) < 2^53 + 2^(s-1), which leaves a multiple of 2^s (s >= 1) no
//     room above 2^53, and for s = 0, |a - p| = |R'| < 2^53.
//   - d <= 11: N < 2^(d+1) <= 2^12, so L <= 12 and t = N; P = a - R < 2^64,
//     so s = 0 and r = R. The result is R * 2^eb with x's sign.
//   - Zeros, subnormal and missing operands, results that would be
//     subnormal or beyond the range, and d > 62 (d > 11 where the processor
//     has no 128- by 64-bit division instruction) go to the model.
// Integer arithmetic only: the division is the processor's integer one.
#pragma once

#include <cstdint>

#include "numeric/direct/fixed.h"

namespace kav::direct {

// (high * 2^64 + low) mod divisor, for high < divisor. Where the division
// is one instruction, that instruction, which also keeps the compiler from
// turning the short path's choice of divisor into a branch; elsewhere only
// dividends below 2^64 come here (see LARGEST_SHIFT): a 64-bit division,
// which needs no run-time library.
inline std::uint64_t remainder_of(std::uint64_t high, std::uint64_t low, std::uint64_t divisor) {
    if constexpr (WIDE_DIVIDE_INSTRUCTION) {
        std::uint64_t remainder;
        wide_divide(high, low, divisor, remainder);
        return remainder;
    } else {
        (void)high;
        return low % divisor;
    }
}

// Exponent differences up to SHORT_SHIFT take the short path: ma * 2^d is
// below 2^64. The largest the form takes: 62 where the 128- by 64-bit
// division is one instruction; elsewhere only the short path.
inline constexpr int SHORT_SHIFT = 11;
inline constexpr int LARGEST_SHIFT = WIDE_DIVIDE_INSTRUCTION ? 62 : SHORT_SHIFT;

// The double magnitude * 2^(power - 1075) with the sign bit `sign` into
// `out`, for magnitude <= 2^53 (2^53 drops a zero bit) and a normal or zero
// result; false for one that would be subnormal or beyond the range. A zero
// is +0; otherwise the top bit is moved to bit 52 and the exponent field less
// one added to it.
[[gnu::always_inline]] inline bool remainder_double(std::uint64_t magnitude, std::uint64_t sign, int power,
                                                    std::uint64_t& out) {
    if (magnitude == 0) {  // a branch the result's test needed anyway
        out = 0;
        return true;
    }
    const int lead = __builtin_clzll(magnitude), field = (63 - lead) + (power - 1075) + 1023;  // 63 - lead: the top bit
    const std::uint64_t m = (magnitude << lead) >> 11;
    out = ((static_cast<std::uint64_t>(field - 1) << 52) + m) | sign;
    return static_cast<unsigned>(field - 1) < 2046;
}

// The remainder's bits into `out`; false where the model must decide.
// Two paths, by the size of the quotient, following the argument above:
//   - d <= 11 (most operands of everyday sizes): R of a 64-bit division is
//     the result. d < 0 (a quarter of mixed operands, so a branch on it
//     mispredicts) runs the same steps: divided by 2^64 - 1, ma gives
//     R = ma, and the power of the smaller exponent, ea, makes it x again.
//   - 12 <= d <= 62: R of the 128-bit division, then in 64-bit integers:
//       - L without the quotient: N = floor(ma * 2^d / mb) lies in
//         [2^d, 2^(d+1)) when ma >= mb and in [2^(d-1), 2^d) otherwise.
//       - carry: R * 2^k >= (2^k - 1) * mb, k = 65 - L (2 to 53 here), is
//         (mb - R) * 2^k <= mb, and for integers mb - R <= floor(mb / 2^k).
//       - s: P = a - R' = hi * 2^64 + lo (below 2^116, so hi < 2^52) has
//         s = top_bit(2 hi + 1) bits beyond 64 (0 when hi = 0).
//       - R' rounded to a multiple of 2^s, ties to even, as
//         (R' + h) & -2^s with h = (2^s - 1 + bit s of R') / 2, that is
//         2^(s-1) - 1 plus that bit (0 for s = 0); in two's complement, as
//         R' may be negative.
//     The result a - p, at most 2^53, needs no rounding (see above).
[[gnu::always_inline]] inline bool mod_bits(std::uint64_t x, std::uint64_t y, std::uint64_t& out) {
    const std::uint64_t a = magnitude_bits(x), b = magnitude_bits(y);
    const int ea = static_cast<int>(exponent_field(a)), eb = static_cast<int>(exponent_field(b));
    // Normal operands only: zeros, subnormals and missing values (field 0
    // or 2047) go to the model, which also fails the missing ones.
    if (static_cast<unsigned>(ea - 1) >= 2046 || static_cast<unsigned>(eb - 1) >= 2046) return false;
    const int d = ea - eb;
    const std::uint64_t ma = significand(a), mb = significand(b);
    if (d <= SHORT_SHIFT) {
        const int below = d >> 31;  // all ones for d < 0
        const std::uint64_t rest = remainder_of(0, ma << (d & ~below), mb | static_cast<std::uint64_t>(static_cast<std::int64_t>(below)));
        return remainder_double(rest, x & SIGN_MASK, eb + (d & below), out);  // eb + (d & below): the smaller exponent
    }
    if (d > LARGEST_SHIFT) return false;
    const std::uint64_t high = (ma >> 1) >> (63 - d), low = ma << d;  // a
    const std::uint64_t rest = remainder_of(high, low, mb);
    const int places = 65 - d - (ma >= mb);  // 65 - L: N has d + 1 bits if ma >= mb, else d
    const std::uint64_t carry = (mb - rest) <= (mb >> places);
    const std::int64_t near = static_cast<std::int64_t>(rest - (mb & (0 - carry)));  // R' = a - P
    const u128 product = ((u128{high} << 64) | low) - static_cast<u128>(static_cast<__int128>(near));  // P
    const int s = top_bit((static_cast<std::uint64_t>(product >> 64) << 1) | 1);
    const std::uint64_t unit = std::uint64_t{1} << s;
    const std::uint64_t half = (unit - 1 + (static_cast<std::uint64_t>(near >> s) & 1)) >> 1;
    const std::int64_t difference = static_cast<std::int64_t>((static_cast<std::uint64_t>(near) + half) & (0 - unit));  // a - p
    const std::uint64_t sign = (x ^ static_cast<std::uint64_t>(difference)) & SIGN_MASK;
    return remainder_double(static_cast<std::uint64_t>(difference < 0 ? -difference : difference), sign, eb, out);
}

}  // namespace kav::direct
