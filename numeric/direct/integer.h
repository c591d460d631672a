// The integer functions with the absolute tolerance FUZZ_C (ceil, floor,
// snap, int), computed from the double's bits in integer arithmetic, with the
// model's results (numeric/integer.h) for every operand but missing ones,
// which the callers test first (row_of gives them a row of their own).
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
//   - on the bits: adding T (or M - T) to the double's bits adds it to m,
//     and clearing the low k bits leaves the double (m + T) >> k; a sum that
//     reaches 2^53 carries into the exponent and, with the bits below
//     cleared (they are below 2^k), is exactly the next power of two
//     2^(53-k), which is (m + T) >> k again. The sign bit rides along: the
//     sum of the magnitude's bits and an addend below 2^52 stays below 2^63,
//     so it never reaches the sign, and the mask that clears the low bits
//     keeps it. So a result is x's bits plus a constant of the sign and the
//     exponent, anded with a constant of the exponent.
//   - floor(x + FUZZ_C) is floor(a + FUZZ_C) for x >= 0 and
//     -ceil(a - FUZZ_C) for x < 0; ceil(x - FUZZ_C) the other way round.
//   - snap: x lies within FUZZ_C of an integer iff a does; n = floor(a + FUZZ_C)
//     is the only candidate, and a - n <= FUZZ_C iff m - n * 2^k <= T iff the
//     bits cleared, (m + T) & M, are at most 2T.
//   - from a >= 2^52 up every double is an integer: k = 0, M = T = 0, and
//     the formulas give x itself.
//   - a < 1 takes comparisons of bits (the order of non-negative doubles is
//     the order of their bits, and with the sign bit set the same holds
//     among negative ones): a + FUZZ_C >= 1 iff a >= 1 - j * 2^-53 with
//     j = floor(FUZZ_C * 2^53) (a double below 1 is a multiple of 2^-53), and
//     a - FUZZ_C <= 0 iff a <= FUZZ_C. The results are 0 or 1 with a sign.
// Signs of zero as the model gives them: floor and snap give +0; ceil gives
// -0 for a zero result except at x = FUZZ_C (where x - FUZZ_C is +0); int
// gives -0 for x <= 0 (+0 included) and a zero result.
//
// How the forms run. Every constant the results need depends only on x's
// sign and exponent field, its top 12 bits: ROW_INDEX maps them to a row of
// constants (both signs of 55 exponent classes, and one row for missing
// values), and each function has a table of rows. ceil, floor and int are
// then one formula,
//     ((x + add) & keep) | (set & all ones if x > above),
// the first term the result for a >= 1 (set = 0 there) and the second for
// a < 1 (keep = 0 or the sign bit there); snap is
//     (sum & low) <= limit ? sum & keep : x, with sum = x + add.
// The rows of a < 1 hold the comparisons above as the bounds `above` and
// `limit` (see the tables for each). No branch and no choice by the sign:
// the row already is the sign's.
//
// Every operation is on integers: nothing reads or writes the floating-point
// state, and the compiler has nothing to contract.
#pragma once

#include <cstdint>

#include "numeric/constants.h"
#include "numeric/direct/fixed.h"

namespace kav::direct {

// The integer functions' absolute tolerance FUZZ_C as F * 2^-92.
inline constexpr std::uint64_t INTEGER_FUZZ_SIGNIFICAND = significand(FUZZ_C_BITS);
inline constexpr int INTEGER_FUZZ_SHIFT = -last_bit_power(FUZZ_C_BITS);  // 92: FUZZ_C = F * 2^-92
static_assert(INTEGER_FUZZ_SHIFT - 52 >= 40, "T fits a shift of at most 63 below");

// j = floor(FUZZ_C * 2^53), and the least double a below 1 with a + FUZZ_C >= 1.
inline constexpr std::uint64_t INTEGER_FUZZ_53 = INTEGER_FUZZ_SIGNIFICAND >> (INTEGER_FUZZ_SHIFT - 53);
inline constexpr std::uint64_t NEAR_ONE_BITS = ONE_BITS - INTEGER_FUZZ_53;
static_assert(INTEGER_FUZZ_53 >= 1 && INTEGER_FUZZ_53 < FRACTION_MASK);

// The rows: per sign, class 0 for a < 1/2 (zeros and subnormals included),
// 1 for 1/2 <= a < 1, 2 + i for 2^i <= a < 2^(i+1) (k = 52 - i) and 54 for
// a >= 2^52 too; then the row of missing values.
inline constexpr unsigned EXPONENT_CLASSES = 55;
inline constexpr unsigned MISSING_ROW = 2 * EXPONENT_CLASSES;
inline constexpr unsigned ROWS = MISSING_ROW + 1;

struct RowIndex {
    std::uint8_t row[4096];
};
inline constexpr RowIndex ROW_INDEX = [] {
    RowIndex t{};
    for (unsigned top = 0; top < 4096; ++top) {
        const int field = static_cast<int>(top & 0x7FF), sign = static_cast<int>(top >> 11);
        const int c = field - 1021 < 0 ? 0 : field - 1021 > 54 ? 54 : field - 1021;
        t.row[top] = static_cast<std::uint8_t>(field == 0x7FF ? MISSING_ROW : sign * EXPONENT_CLASSES + c);
    }
    return t;
}();

// x's row; MISSING_ROW exactly for a missing x.
inline unsigned row_of(std::uint64_t x) { return ROW_INDEX.row[x >> 52]; }

// The constants of the class c >= 2: M and T.
constexpr std::uint64_t low_mask_of(unsigned c) { return (std::uint64_t{1} << (54 - c)) - 1; }
constexpr std::uint64_t fuzz_of(unsigned c) {
    const int shift = INTEGER_FUZZ_SHIFT - (54 - static_cast<int>(c));
    return shift > 63 ? 0 : INTEGER_FUZZ_SIGNIFICAND >> shift;
}

// ceil, floor and int: ((x + add) & keep) | (set & all ones if x > above).
struct alignas(32) Row {
    std::uint64_t add, keep, above, set;
};
struct Rows {
    Row row[ROWS];
};
inline std::uint64_t mask_of(bool c) { return 0 - static_cast<std::uint64_t>(c); }
inline std::uint64_t by_row(const Rows& rows, std::uint64_t x, unsigned r) {
    const Row& c = rows.row[r];
    return ((x + c.add) & c.keep) | (c.set & mask_of(x > c.above));
}

// The tables, from the rows of a >= 1 (the results of a < 1 below, for
// each sign) and x itself for missing values.
constexpr Rows make_rows(bool ceil_like_plus, bool ceil_like_minus, Row small_plus, Row small_minus) {
    Rows t{};
    for (unsigned s = 0; s < 2; ++s) {
        const bool ceil_like = s == 0 ? ceil_like_plus : ceil_like_minus;
        for (unsigned c = 0; c < EXPONENT_CLASSES; ++c) {
            const std::uint64_t m = low_mask_of(c < 2 ? 2 : c), f = fuzz_of(c < 2 ? 2 : c);
            t.row[s * EXPONENT_CLASSES + c] = c < 2                    ? (s == 0 ? small_plus : small_minus)
                                              : ceil_like ? Row{m - f, ~m, ~std::uint64_t{0}, 0}  // (m + M - T) >> k
                                                          : Row{f, ~m, ~std::uint64_t{0}, 0};     // (m + T) >> k
        }
    }
    t.row[MISSING_ROW] = {0, ~std::uint64_t{0}, ~std::uint64_t{0}, 0};
    return t;
}

// floor(x + FUZZ_C): for x >= 0, floor(a + FUZZ_C); a < 1 gives 1 for
// a >= NEAR_ONE, else +0. For x < 0, -ceil(a - FUZZ_C); a < 1 gives -1 for
// a > FUZZ_C, else +0 (keep = 0: no sign).
inline constexpr Rows FLOOR_ROWS = make_rows(false, true, {0, 0, NEAR_ONE_BITS - 1, ONE_BITS},
                                             {0, 0, SIGN_MASK | FUZZ_C_BITS, SIGN_MASK | ONE_BITS});
// ceil(x - FUZZ_C): for x >= 0, ceil(a - FUZZ_C); a < 1 gives 1 for
// a > FUZZ_C, else a zero with the sign of x - FUZZ_C: x + (0 - FUZZ_C_BITS)
// wraps below 0, setting the sign bit, exactly when x < FUZZ_C. For x < 0,
// -floor(a + FUZZ_C); a < 1 gives -1 for a >= NEAR_ONE, else -0.
inline constexpr Rows CEIL_ROWS = make_rows(true, false, {0 - FUZZ_C_BITS, SIGN_MASK, FUZZ_C_BITS, ONE_BITS},
                                            {0, SIGN_MASK, SIGN_MASK | (NEAR_ONE_BITS - 1), SIGN_MASK | ONE_BITS});
// int: floor(a + FUZZ_C) with the sign of x, minus for x <= 0. a < 1 gives
// 1 for a >= NEAR_ONE, else a zero: x + (2^64 - 1) sets the sign bit
// exactly for x = +0; for x < 0, -1 for a >= NEAR_ONE, else -0.
inline constexpr Rows INT_ROWS = make_rows(false, false, {~std::uint64_t{0}, SIGN_MASK, NEAR_ONE_BITS - 1, ONE_BITS},
                                           {0, SIGN_MASK, SIGN_MASK | (NEAR_ONE_BITS - 1), SIGN_MASK | ONE_BITS});

// snap: (sum & low) <= limit ? sum & keep : x, with sum = x + add.
//   - a >= 1: add T, low M, limit 2T, keep ~M (x itself from 2^52 up).
//   - 1/2 <= a < 1: add j, low the fraction's bits, limit j - 1, keep the
//     sign and exponent: the sum carries into the exponent exactly when
//     a >= NEAR_ONE, leaving a fraction below j, and the result is 1 with
//     x's sign; without the carry the fraction is at least j, and x stays.
//   - a < 1/2: add 0, low all but the sign, limit FUZZ_C, keep 0: +0 for
//     a <= FUZZ_C, else x.
struct alignas(32) SnapRow {
    std::uint64_t add, low, limit, keep;
};
struct SnapRows {
    SnapRow row[ROWS];
};
inline constexpr SnapRows SNAP_ROWS = [] {
    SnapRows t{};
    for (unsigned s = 0; s < 2; ++s) {
        t.row[s * EXPONENT_CLASSES] = {0, ~SIGN_MASK, FUZZ_C_BITS, 0};
        t.row[s * EXPONENT_CLASSES + 1] = {INTEGER_FUZZ_53, FRACTION_MASK, INTEGER_FUZZ_53 - 1, ~FRACTION_MASK};
        for (unsigned c = 2; c < EXPONENT_CLASSES; ++c) {
            const std::uint64_t m = low_mask_of(c), f = fuzz_of(c);
            t.row[s * EXPONENT_CLASSES + c] = {f, m, 2 * f, ~m};
        }
    }
    t.row[MISSING_ROW] = {0, 0, 0, ~std::uint64_t{0}};
    return t;
}();
inline std::uint64_t snap_by_row(std::uint64_t x, unsigned r) {
    const SnapRow& c = SNAP_ROWS.row[r];
    const std::uint64_t sum = x + c.add;
    const std::uint64_t snapped = sum & c.keep, far = mask_of(c.limit < (sum & c.low));  // by mask: a branch mispredicts
    return snapped ^ ((snapped ^ x) & far);
}

// The forms by x and its row (row_of(x)), and by x alone.
inline std::uint64_t floor_at(std::uint64_t x, unsigned r) { return by_row(FLOOR_ROWS, x, r); }
inline std::uint64_t ceil_at(std::uint64_t x, unsigned r) { return by_row(CEIL_ROWS, x, r); }
inline std::uint64_t int_at(std::uint64_t x, unsigned r) { return by_row(INT_ROWS, x, r); }
inline std::uint64_t snap_at(std::uint64_t x, unsigned r) { return snap_by_row(x, r); }

// floor(x + FUZZ_C)
inline std::uint64_t floor_bits(std::uint64_t x) { return floor_at(x, row_of(x)); }
// ceil(x - FUZZ_C)
inline std::uint64_t ceil_bits(std::uint64_t x) { return ceil_at(x, row_of(x)); }
// n if |x - n| <= FUZZ_C for an integer n, else x
inline std::uint64_t snap_bits(std::uint64_t x) { return snap_at(x, row_of(x)); }
// x beyond 2^53; floor(|x| + FUZZ_C), minus for x <= 0
inline std::uint64_t int_bits(std::uint64_t x) { return int_at(x, row_of(x)); }

}  // namespace kav::direct
