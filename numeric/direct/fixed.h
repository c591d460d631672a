// Integer tools of the direct forms (numeric/direct/*.h): a double taken
// apart into an integer significand and the power of two of its last bit,
// 128-bit products, the 128- by 64-bit division (numeric/arch/wide_divide.h),
// and integers put back together as doubles with the roundings the forms
// need. Integer arithmetic only: nothing here reads or
// writes the floating-point state, and nothing depends on the compiler's
// contraction setting.
#pragma once

#include <cstdint>

#include "numeric/double_bits.h"
#include "numeric/arch/wide_divide.h"

namespace kav::direct {

using u128 = unsigned __int128;

// The significand of a normal double with its integer bit: m in [2^52, 2^53),
// the double being m * 2^(exponent field - 1075).
constexpr std::uint64_t significand(std::uint64_t bits) { return fraction_field(bits) | INTEGER_BIT; }
constexpr int last_bit_power(std::uint64_t bits) { return static_cast<int>(exponent_field(bits)) - 1075; }

// Index of the highest set bit of n > 0.
inline int top_bit(std::uint64_t n) { return 63 - __builtin_clzll(n); }
inline int top_bit(u128 n) {
    const std::uint64_t high = static_cast<std::uint64_t>(n >> 64);
    return high != 0 ? 64 + top_bit(high) : top_bit(static_cast<std::uint64_t>(n));
}

// The double of an integer 0 <= n < 2^53, exactly (+0 for 0).
inline std::uint64_t integer_bits(std::uint64_t n) {
    const int top = top_bit(n | 1);
    const std::uint64_t bits = (static_cast<std::uint64_t>(1023 + top) << 52) + ((n << (52 - top)) & FRACTION_MASK);
    return n != 0 ? bits : 0;
}

// n rounded to `keep` significant bits, to nearest with ties to even, as an
// integer again (n > 0; the result may carry into one more bit).
inline u128 round_to_bits(u128 n, int keep) {
    const int drop = top_bit(n) + 1 - keep;
    if (drop <= 0) return n;
    const u128 unit = u128{1} << drop, half = unit >> 1, rest = n & (unit - 1);
    const u128 kept = n - rest;
    const bool odd = (kept & unit) != 0;
    return rest > half || (rest == half && odd) ? kept + unit : kept;
}

// The double n * 2^power for an integer n > 0 that has at most 53
// significant bits and a normal result (the callers see to both).
inline std::uint64_t scaled_bits(u128 n, int power) {
    const int top = top_bit(n);
    const std::uint64_t m = static_cast<std::uint64_t>(top >= 52 ? n >> (top - 52) : n << (52 - top));
    return (static_cast<std::uint64_t>(top + power + 1023) << 52) + (m & FRACTION_MASK);
}

// The bits of a double from a 64-bit root or quotient Q = q + up (q in
// [2^63, 2^64), up 0 or 1) rounded to 53 bits, to nearest with ties to
// even: t = Q / 2^11 rounded, with exponent field `field` for t in
// [2^52, 2^53); a t of 2^53 (Q near 2^64) carries into the field, which
// the caller sees stays normal. Q may be 2^64 itself: its low 11 bits plus
// up then make 2^11, which carries into t.
inline std::uint64_t rounded_64_to_53(std::uint64_t q, std::uint64_t up, int field) {
    // With low = Q's low 11 bits (plus a carry, at most 2^11), t goes up
    // when low > 2^10, or low = 2^10 and t is odd: exactly when
    // low + 2^10 - 1 + (t's last bit) reaches 2^11 (it stays below 2^12).
    // No branch: the comparison goes either way about half the time.
    const std::uint64_t t = q >> 11, low = (q & 0x7FF) + up;
    const std::uint64_t carry = (low + 0x3FF + (t & 1)) >> 11;
    return (static_cast<std::uint64_t>(field - 1) << 52) + t + carry;
}

}  // namespace kav::direct
