// The integer functions with the absolute tolerance FUZZ_C (ceil, floor,
// snap, int), computed from the double's bits in integer arithmetic, with the
// model's results (numeric/integer.h) for every operand but missing ones,
// which the callers test first.
//
// Why it is exact. The model's results are those of exact arithmetic on x
// and FUZZ_C (integer.h). FUZZ_C is F * 2^-92 for an integer F (it is a
// double). Take a = |x| with 1 <= a < 2^52: a = m * 2^-k, m its significand
// (2^52 <= m < 2^53), 1 <= k <= 52. With T = floor(FUZZ_C * 2^k) = F >> (92 - k)
// and M = 2^k - 1 (T <= M):
//   - floor(a + FUZZ_C) >= N  iff  m + FUZZ_C * 2^k >= N * 2^k  iff
//     m + T >= N * 2^k (the left side less its fraction; the right side is
//     an integer), so floor(a + FUZZ_C) = (m + T) >> k;
//   - ceil(a - FUZZ_C) = floor((m - T - 1) / 2^k) + 1 = (m + M - T) >> k, by
//     the same step (ceil(y) >= N iff y > N - 1);
//   - on the bits: adding T (or M - T = M ^ T) to the double's bits adds it
//     to m, and clearing the low k bits leaves the double (m + T) >> k; a sum
//     that reaches 2^53 carries into the exponent and, with the bits below
//     cleared (they are below 2^k), is exactly the next power of two 2^(53-k),
//     which is (m + T) >> k again. So a result is the bits plus a constant of
//     the exponent, the low k bits cleared, the sign put back.
//   - floor(x + FUZZ_C) is floor(a + FUZZ_C) for x >= 0 and
//     -ceil(a - FUZZ_C) for x < 0; ceil(x - FUZZ_C) the other way round. The
//     two addends differ by an exclusive-or with M, chosen by the sign as a
//     mask, so no branch depends on the sign.
//   - snap: x lies within FUZZ_C of an integer iff a does; n = floor(a + FUZZ_C)
//     is the only candidate, and a - n <= FUZZ_C iff m - n * 2^k <= T iff the
//     bits cleared, (m + T) & M, are at most 2T.
//   - from a >= 2^52 up every double is an integer: k = 0, M = T = 0, and
//     the formulas give a itself.
//   - a < 1 is two comparisons of bits (the order of non-negative doubles is
//     the order of their bits): a + FUZZ_C >= 1 iff a >= 1 - j * 2^-53 with
//     j = floor(FUZZ_C * 2^53) (a double below 1 is a multiple of 2^-53), and
//     a - FUZZ_C <= 0 iff a <= FUZZ_C.
// Signs of zero as the model gives them: floor and snap give +0; ceil gives
// -0 for a zero result except at x = FUZZ_C (where x - FUZZ_C is +0); int
// gives -0 for x <= 0 (+0 included) and a zero result.
//
// Every operation is on integers: nothing reads or writes the floating-point
// state, and the compiler has nothing to contract.
#pragma once

#include <cstdint>

#include "numeric/constants.h"
#include "numeric/direct/fixed.h"

namespace kav::direct {

inline constexpr std::uint64_t FUZZ_SIGNIFICAND = significand(FUZZ_C_BITS);
inline constexpr int FUZZ_SHIFT = -last_bit_power(FUZZ_C_BITS);  // 92: FUZZ_C = F * 2^-92
static_assert(FUZZ_SHIFT - 52 >= 40, "T fits a shift of at most 63 below");

// The least double a below 1 with a + FUZZ_C >= 1.
inline constexpr std::uint64_t NEAR_ONE_BITS = ONE_BITS - (FUZZ_SIGNIFICAND >> (FUZZ_SHIFT - 53));
inline constexpr std::uint64_t TWO_53_BITS = 0x4340'0000'0000'0000;

// The constants of a's exponent: M (the bits below the integer bit) and T.
// For a >= 2^52 both are 0; for a < 1 they are those of 2^-1 and unused.
struct Exponent {
    std::uint64_t low_mask, fuzz;
    explicit Exponent(std::uint64_t a) {
        int e = static_cast<int>(a >> 52);
        int k = 1075 - e;
        k = k < 0 ? 0 : k > 52 ? 52 : k;
        low_mask = (std::uint64_t{1} << k) - 1;
        const int shift = FUZZ_SHIFT - k;
        fuzz = FUZZ_SIGNIFICAND >> (shift > 63 ? 63 : shift);
    }
};

// All ones where c holds, and the choice by such a mask: written so, since a
// compiler turns a conditional expression on the sign into a branch, which
// mixed signs mispredict.
inline std::uint64_t mask_of(bool c) { return 0 - static_cast<std::uint64_t>(c); }
inline std::uint64_t choose(std::uint64_t mask, std::uint64_t if_set, std::uint64_t if_clear) {
    return (if_set & mask) | (if_clear & ~mask);
}
inline std::uint64_t below_one(std::uint64_t a) { return mask_of(a < ONE_BITS); }
inline std::uint64_t sign_mask_of(std::uint64_t x) { return 0 - (x >> 63); }  // all ones for a set sign bit

// floor(x + FUZZ_C)
inline std::uint64_t floor_bits(std::uint64_t x) {
    const std::uint64_t a = magnitude_bits(x), negative = sign_mask_of(x), sign = x & SIGN_MASK;
    const Exponent c(a);
    const std::uint64_t wide = ((a + (c.fuzz ^ (c.low_mask & negative))) & ~c.low_mask) | sign;
    // a < 1: 1 when a + FUZZ_C reaches 1, -1 when -a + FUZZ_C is below 0, else +0.
    const std::uint64_t one = choose(negative, mask_of(a > FUZZ_C_BITS), mask_of(a >= NEAR_ONE_BITS));
    return choose(below_one(a), (ONE_BITS | sign) & one, wide);
}

// ceil(x - FUZZ_C)
inline std::uint64_t ceil_bits(std::uint64_t x) {
    const std::uint64_t a = magnitude_bits(x), negative = sign_mask_of(x), sign = x & SIGN_MASK;
    const Exponent c(a);
    const std::uint64_t wide = ((a + (c.fuzz ^ (c.low_mask & ~negative))) & ~c.low_mask) | sign;
    const std::uint64_t one = choose(negative, mask_of(a >= NEAR_ONE_BITS), mask_of(a > FUZZ_C_BITS));
    const std::uint64_t zero = SIGN_MASK & ~mask_of(x == FUZZ_C_BITS);
    return choose(below_one(a), choose(one, ONE_BITS | sign, zero), wide);
}

// n if |x - n| <= FUZZ_C for an integer n, else x
inline std::uint64_t snap_bits(std::uint64_t x) {
    const std::uint64_t a = magnitude_bits(x), sign = x & SIGN_MASK;
    const Exponent c(a);
    const std::uint64_t sum = a + c.fuzz;
    const std::uint64_t wide = choose(mask_of((sum & c.low_mask) <= 2 * c.fuzz), (sum & ~c.low_mask) | sign, x);
    const std::uint64_t small = choose(mask_of(a >= NEAR_ONE_BITS), ONE_BITS | sign, x) & ~mask_of(a <= FUZZ_C_BITS);
    return choose(below_one(a), small, wide);
}

// x beyond 2^53; floor(|x| + FUZZ_C), minus for x <= 0
inline std::uint64_t int_bits(std::uint64_t x) {
    const std::uint64_t a = magnitude_bits(x);
    const Exponent c(a);
    const std::uint64_t wide = (a + c.fuzz) & ~c.low_mask;
    const std::uint64_t small = ONE_BITS & mask_of(a >= NEAR_ONE_BITS);
    const std::uint64_t minus = SIGN_MASK & mask_of(static_cast<std::int64_t>(x) <= 0);
    return choose(mask_of(a > TWO_53_BITS), x, choose(below_one(a), small, wide) | minus);
}

}  // namespace kav::direct
