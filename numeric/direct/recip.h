// The reciprocal (numeric/value.h) from an exact integer quotient: one
// hardware division, the rest integer arithmetic, with the model's result
// for every operand it decides.
//
// Why it is exact. Take a normal x = m * 2^p, m in [2^52, 2^53),
// p = E - 1075 (E the exponent field). Then 1/x = V * 2^(959 - E) with
// V = 2^116 / m in (2^63, 2^64]. The division of D = 2^116 - 1 by m gives
// q and r with D = q * m + r, so V = q + (r + 1) / m exactly, 0 < r + 1 <= m:
//   - V = 2^64 only for m = 2^52 (q = 2^64 - 1, r + 1 = m); for every other
//     m, V is no integer (m has an odd factor, 2^116 has none), so q =
//     floor(V) and D leaves the same q as 2^116 would, and the quotient
//     never leaves 64 bits (m > 2^52 gives V < 2^64).
//   - The model forms round64(V): q + 1 when the fraction (r + 1) / m
//     exceeds 1/2, that is 2 (r + 1) > m, else q. A tie would need
//     2^117 = m (2q + 1), m a power of two: only m = 2^52, where the
//     fraction is 1 and q + 1 = 2^64 = V exactly. So the 64-bit rounding
//     is q + up, up = [2 (r + 1) > m], with no tie to break.
//   - The store rounds that 64-bit integer Q = q + up to 53 bits, to
//     nearest with ties to even: t = Q / 2^11 rounded, from Q's low 11 bits
//     plus up (at most 2^11, a carry into t) and t's last bit. t lies in
//     [2^52, 2^53]; t = 2^53 (Q near 2^64) carries into the exponent when
//     the fields are added, as for any double built by ((field - 1) << 52)
//     + t. The result is t * 2^(970 - E), field 2045 - E, with x's sign.
//   - Subnormal and missing operands, zeros, and results that would be
//     subnormal (E >= 2045) go to the model, which also fails the zeros.
// Integer arithmetic only: the division is the processor's integer one,
// 128 by 64 bits on x86-64; elsewhere six 64-bit divisions by m of 11 or
// 12 bits each (long division in base 2^11: every partial remainder is
// below m < 2^53, so the remainder shifted by 11 bits fits a word), which
// need no run-time library.
#pragma once

#include <cstdint>

#include "numeric/direct/fixed.h"
#include "numeric/direct/remainder.h"

namespace kav::direct {

// floor((2^116 - 1) / m) and its remainder for m in [2^52, 2^53), by
// 64-bit divisions only.
inline std::uint64_t reciprocal_quotient_by_steps(std::uint64_t m, std::uint64_t& remainder) {
    // The top 64 bits of 2^116 - 1 (all ones), then the low 52 ones in
    // four steps of 11 bits and one of 8.
    std::uint64_t q = ~std::uint64_t{0} / m, r = ~std::uint64_t{0} % m;
    for (int step = 0; step < 4; ++step) {
        const std::uint64_t part = (r << 11) | 0x7FF;
        q = (q << 11) | (part / m);
        r = part % m;
    }
    const std::uint64_t part = (r << 8) | 0xFF;
    q = (q << 8) | (part / m);
    remainder = part % m;
    return q;
}

// One division where it is an instruction (2^116 - 1 = (2^52 - 1) * 2^64 +
// 2^64 - 1), else the steps above.
inline std::uint64_t reciprocal_quotient(std::uint64_t m, std::uint64_t& remainder) {
    if constexpr (WIDE_DIVIDE_INSTRUCTION) {
        return wide_divide(INTEGER_BIT - 1, ~std::uint64_t{0}, m, remainder);
    } else {
        return reciprocal_quotient_by_steps(m, remainder);
    }
}

// 1/x's bits into `out`; false where the model must decide.
[[gnu::always_inline]] inline bool recip_bits(std::uint64_t x, std::uint64_t& out) {
    const int e = static_cast<int>(exponent_field(x));
    // Normal operands whose reciprocal is normal: fields 1 to 2044.
    if (static_cast<unsigned>(e - 1) >= 2044) return false;
    const std::uint64_t m = significand(x);
    std::uint64_t r;
    const std::uint64_t q = reciprocal_quotient(m, r);
    const std::uint64_t up = 2 * (r + 1) > m;
    out = rounded_64_to_53(q, up, 2045 - e) | (x & SIGN_MASK);
    return true;
}

}  // namespace kav::direct
