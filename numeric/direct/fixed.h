// Integer tools of the direct forms (numeric/direct/*.h): a double taken
// apart into an integer significand and the power of two of its last bit,
// 128-bit products, and integers put back together as doubles with the
// roundings the forms need. Integer arithmetic only: nothing here reads or
// writes the floating-point state, and nothing depends on the compiler's
// contraction setting.
#pragma once

#include <cstdint>

#include "frame/double_bits.h"

namespace kav::direct {

using u128 = unsigned __int128;

inline constexpr std::uint64_t ONE_BITS = 0x3FF0'0000'0000'0000;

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

}  // namespace kav::direct
