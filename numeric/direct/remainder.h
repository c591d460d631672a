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
//     is x. (N = 0 and R = ma below, as a division by 2^64 - 1 gives them.)
//   - 0 <= d <= 62: the division of ma * 2^d by mb gives N = floor(a / b)
//     (below 2^63) and R, a / b = N + R / mb exactly. q keeps 64 - L bits of
//     the fraction (L the length of N), so t is N + 1 when R / mb rounded to
//     64 - L fraction bits reaches 1 (a tie goes up: N + 1 is the even
//     neighbour), that is when R * 2^(65-L) >= (2^(65-L) - 1) * mb, and N
//     otherwise. Since R <= mb - 1 that can only hold for 65 - L < 54, so
//     never while N < 2^11 (the carry the integer test detects).
//   - d <= 10: N < 2^(d+1) <= 2^11, so t = N, and P = mb * N (below) is
//     under 2^64 and p = P: r = a - P = R, exactly. The result is R * 2^eb
//     with x's sign, from a 64-bit division and nothing else.
//   - In units of 2^eb: P = mb * t is an integer of at most 116 bits; p is P
//     rounded to 64 bits (nearest, ties to even), a multiple of 2^s where P
//     has 64 + s bits (s <= d - 10 when s > 0), and p = P - e with |e| at
//     most 2^(s-1). a - p = (R - mb * [t = N + 1]) + e is an integer, r is
//     exact, and it needs no rounding to 53 bits either: a = ma * 2^d and p
//     are multiples of 2^s, so a - p is one, and |a - p| < mb + 2^(s-1)
//     < 2^53 + 2^(s-1) leaves a multiple of 2^s (s >= 1) no room above 2^53
//     (for s = 0, |a - p| = |R - mb * [t = N + 1]| < mb < 2^53).
//   - Zeros, subnormal and missing operands, results that would be
//     subnormal or beyond the range, and d > 62 (d > 10 where the processor
//     has no 128- by 64-bit division) go to the model.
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
// Two paths, by the quotient's size: below 2^11 (d <= 10, most operands
// of everyday sizes) the remainder R of a 64-bit division is the result;
// d < 0 runs the same steps without a branch (a quarter of mixed operands,
// unpredictable): divided by 2^64 - 1, ma gives R = ma, and the smaller
// exponent (ea) makes it x again. Larger quotients take the longer path, in
// 64-bit integers but for the division and the product mb * t:
//   - L without the quotient: N = floor(ma * 2^d / mb) lies in
//     [2^d, 2^(d+1)) when ma >= mb and in [2^(d-1), 2^d) otherwise (for
//     d = 0 it is 0 then, and L = 0 gives p = 65, as good as 64 below).
//   - carry: R * 2^p >= (2^p - 1) * mb, p = 65 - L, is (mb - R) * 2^p <= mb,
//     and for integers that is mb - R <= floor(mb / 2^p). It needs p <= 53
//     (mb - R >= 1, mb < 2^53), so p is capped at 63 with the same answer
//     (floor(mb / 2^63) = 0 < mb - R).
//   - the product P = mb * t = hi * 2^64 + lo is below 2^116, so hi < 2^63:
//     P has s = top_bit(2 hi + 1) bits beyond 64 (0 when hi = 0), s <= 52,
//     and its dropped part low = P mod 2^s and the bit above it, P's bit s,
//     are bits of lo. round64(P) = P - low + u * 2^s with u = 1 when
//     2 low + (bit s) > 2^s (more than half, or half with an odd bit s: ties
//     to even; for s = 0, low = 0 and u = 0), so e = low - u * 2^s.
//   - the difference a - p = R - carry * mb + e needs no rounding: see
//     above (at most 2^53, and 54 bits long only as 2^53 itself).
[[gnu::always_inline]] inline bool mod_bits(std::uint64_t x, std::uint64_t y, std::uint64_t& out) {
    const std::uint64_t a = magnitude_bits(x), b = magnitude_bits(y);
    const int ea = static_cast<int>(exponent_field(a)), eb = static_cast<int>(exponent_field(b));
    // Normal operands only: zeros, subnormals and missing values (field 0
    // or 2047) go to the model, which also fails the missing ones.
    if (static_cast<unsigned>(ea - 1) >= 2046 || static_cast<unsigned>(eb - 1) >= 2046) return false;
    if (ea - eb > LARGEST_SHIFT) return false;
    const int d = ea - eb;
    const std::uint64_t ma = significand(a), mb = significand(b);
    if (d <= 10) {
        const int below = d >> 31;  // all ones for d < 0
        std::uint64_t rest;
        divide(0, ma << (d & ~below), mb | static_cast<std::uint64_t>(static_cast<std::int64_t>(below)), rest);
        const int base = eb + (d & below);  // the smaller exponent
        const int lead = __builtin_clzll(rest | 1), field = (63 - lead) + (base - 1075) + 1023;
        const std::uint64_t m = (rest << lead) >> 11;
        out = (((static_cast<std::uint64_t>(field - 1) << 52) + m) | (x & SIGN_MASK)) & (0 - static_cast<std::uint64_t>(rest != 0));
        return rest == 0 || static_cast<unsigned>(field - 1) < 2046;
    }
    std::uint64_t rest;
    const std::uint64_t whole = divide((ma >> 1) >> (63 - d), ma << d, mb, rest);  // N and R
    const int places = 65 - d - (ma >= mb);  // 65 - L: N has d + 1 bits if ma >= mb, else d (or is 0)
    const std::uint64_t carry = (mb - rest) <= (mb >> (places < 63 ? places : 63));
    const u128 product = u128{mb} * (whole + carry);
    const std::uint64_t high = static_cast<std::uint64_t>(product >> 64), low_word = static_cast<std::uint64_t>(product);
    const int s = top_bit((high << 1) | 1);
    const std::uint64_t dropped = low_word & ((std::uint64_t{1} << s) - 1), odd = (low_word >> s) & 1;
    const std::uint64_t up = 2 * dropped + odd > (std::uint64_t{1} << s);
    const std::int64_t error = static_cast<std::int64_t>(dropped - (up << s));  // P - round64(P)
    const std::int64_t difference = static_cast<std::int64_t>(rest - (mb & (0 - carry))) + error;
    const std::uint64_t sign = (x ^ static_cast<std::uint64_t>(difference)) & SIGN_MASK;
    const std::uint64_t magnitude = static_cast<std::uint64_t>(difference < 0 ? -difference : difference);
    // The double: the top bit moved to bit 52 (a magnitude of 2^53 loses a
    // zero bit), the exponent field less one added to it; a zero as +0.
    const int lead = __builtin_clzll(magnitude | 1), field = (63 - lead) + (eb - 1075) + 1023;  // 63 - lead: the top bit
    const std::uint64_t m = (magnitude << lead) >> 11;
    const std::uint64_t bits = ((static_cast<std::uint64_t>(field - 1) << 52) + m) | sign;
    out = bits & (0 - static_cast<std::uint64_t>(magnitude != 0));
    // A subnormal result, or one beyond the range, goes to the model.
    return magnitude == 0 || static_cast<unsigned>(field - 1) < 2046;
}

}  // namespace kav::direct
