// The square root (numeric/value.h) from an exact integer root: an
// approximation by multiplications, corrected to the floor of the root with
// its remainder, then the model's two roundings. Integer arithmetic only,
// with the model's result for every operand it decides.
//
// Why it is exact. Take x = m * 2^p > 0, m in [2^52, 2^53) (a subnormal x
// normalized first: its square root is a normal double), and k = 10 or 11
// so that p - k is even. With M = m * 2^k in [2^62, 2^64) and N = M * 2^64,
// sqrt(x) = sqrt(N) * 2^((p - k - 64) / 2), sqrt(N) in [2^63, 2^64).
//   - R = floor(sqrt(N)) and its remainder N - R^2 in [0, 2R] are exact:
//     whatever the approximation gives (below), the last step moves R until
//     R^2 <= N < (R + 1)^2 holds, which it tests in 128-bit integers, and
//     that pins R down. The approximation only makes those moves few: one
//     move up for about one operand in two thousand, none otherwise.
//   - The model forms round64(sqrt(N)): R + 1 when sqrt(N) > R + 1/2, that
//     is N > R^2 + R + 1/4, for integers N - R^2 > R; otherwise R. No tie:
//     R^2 + R + 1/4 is no integer. Q = R + up may be 2^64.
//   - The store rounds Q to 53 bits, ties to even (rounded_64_to_53), for a
//     result t * 2^(11 + (p - k - 64) / 2), always normal: the roots of
//     doubles lie between 2^-537 and 2^512.
//   - Zeros give themselves (sqrt(-0) is -0); negative and missing
//     operands go to the model, which fails them.
#pragma once

#include <cstdint>

#include "numeric/direct/fixed.h"

namespace kav::direct {

using i128 = __int128;

// 1/sqrt(A) to about 9 bits, A = M / 2^62 in [1, 4), indexed by M's top
// nine bits i in [128, 512): 2^16 / sqrt((i + 1/2) / 128) rounded, that is
// sqrt(2^40 / (2i + 1)). Any values would do (the root's last step corrects
// whatever the approximation leaves); these make the correction rare.
struct RootTable {
    std::uint16_t value[384];
};

consteval RootTable make_root_table() {
    RootTable table{};
    for (unsigned i = 128; i < 512; ++i) {
        // floor(sqrt(4 * 2^40 / (2i + 1))), halved with rounding.
        const std::uint64_t n = (std::uint64_t{1} << 42) / (2 * i + 1);
        std::uint64_t lo = 0, hi = std::uint64_t{1} << 22;
        while (hi - lo > 1) {
            const std::uint64_t mid = (lo + hi) / 2;
            (mid * mid <= n ? lo : hi) = mid;
        }
        table.value[i - 128] = static_cast<std::uint16_t>((lo + 1) / 2);
    }
    return table;
}

inline constexpr RootTable ROOT_TABLE = make_root_table();

// a * b for a below 2^63 (r1 near 2^32, r2 at most about 2^62 below) and a
// signed b: one signed 64- by 64-bit multiply.
inline i128 signed_product(std::uint64_t a, std::int64_t b) {
    return static_cast<i128>(static_cast<std::int64_t>(a)) * b;
}

// An approximation of sqrt(M * 2^64), M in [2^62, 2^64), below 2^64 and
// within a unit or two of the root. In fixed point, A = M / 2^62 and
// r = 1/sqrt(A) in (1/2, 1]:
//   - r0 from the table (Q16, relative error about 2^-9);
//   - two Newton steps r' = r + r (1 - A r^2) / 2, each squaring the
//     relative error (to about 2^-17 in Q32, then 2^-34 in Q62);
//   - s = A r (Q63, the root to about 2^-34), and the step
//     s' = s + (A - s^2) r / 2, whose error is of order the square of that
//     (below a unit of 2^-63) plus the truncations (a unit or two).
// Signed values are two's complement; >> on them is arithmetic.
inline std::uint64_t approximate_root(std::uint64_t M) {
    const std::uint64_t r0 = ROOT_TABLE.value[(M >> 55) - 128];
    // Step 1, in 64 bits: A in Q30 times r0^2 in Q32 is A r0^2 in Q62,
    // near 2^62 (below 2^63), so 1 - A r0^2 is small.
    const std::uint64_t a30 = M >> 32;
    const std::int64_t e1 = static_cast<std::int64_t>((std::uint64_t{1} << 62) - a30 * (r0 * r0)) >> 30;  // Q32
    const std::uint64_t r1 = (r0 << 16) + static_cast<std::uint64_t>((static_cast<std::int64_t>(r0) * e1) >> 17);
    // Step 2: r1^2 in Q48 times A in Q62 is A r1^2 in Q110.
    const std::uint64_t r1_square = static_cast<std::uint64_t>((u128{r1} * r1) >> 16);
    const i128 e2_full = static_cast<i128>((u128{1} << 110) - u128{M} * r1_square);
    const std::int64_t e2 = static_cast<std::int64_t>(e2_full >> 64);  // Q46
    const std::uint64_t r2 = (r1 << 30) + static_cast<std::uint64_t>((signed_product(r1, e2)) >> 17);  // Q62
    // The root: s = A r2 in Q63, at most 2^64 - 1.
    const u128 s_full = (u128{M} * r2) >> 61;
    const std::uint64_t s = (s_full >> 64) != 0 ? ~std::uint64_t{0} : static_cast<std::uint64_t>(s_full);
    // N - s^2 (about 2^95 at most), to Q-40 units, times r2 / 2^86 is
    // (N - s^2) / (2 sqrt(N)).
    const i128 d = static_cast<i128>((u128{M} << 64) - u128{s} * s);
    const std::int64_t d40 = static_cast<std::int64_t>(d >> 40);
    const i128 root = static_cast<i128>(s) + (signed_product(r2, d40) >> 86);
    return root >= (i128{1} << 64) ? ~std::uint64_t{0} : root < 0 ? 0 : static_cast<std::uint64_t>(root);
}

// R = floor(sqrt(M * 2^64)) for M in [2^62, 2^64), with N - R^2 in `rest`.
inline std::uint64_t root_64(std::uint64_t M, u128& rest) {
    const u128 n = u128{M} << 64;
    std::uint64_t root = approximate_root(M);
    u128 square = u128{root} * root;
    // Down while R^2 > N, (R - 1)^2 = R^2 - (2R - 1); up while
    // N - R^2 > 2R, that is N >= (R + 1)^2.
    while (square > n) {
        square -= 2 * u128{root} - 1;
        --root;
    }
    u128 left = n - square;
    while (left > 2 * u128{root}) {
        left -= 2 * u128{root} + 1;
        ++root;
    }
    rest = left;
    return root;
}

// sqrt(x)'s bits into `out`; false where the model must decide.
[[gnu::always_inline]] inline bool sqrt_bits(std::uint64_t x, std::uint64_t& out) {
    int e = static_cast<int>(exponent_field(x));
    if (is_zero_bits(x)) {
        out = x;
        return true;
    }
    if (sign_bit(x) || e == static_cast<int>(DOUBLE_EXPONENT_MAX)) return false;
    std::uint64_t m = significand(x);
    if (e == 0) {  // subnormal: the top bit moved to bit 52
        const int shift = __builtin_clzll(fraction_field(x)) - 11;
        m = fraction_field(x) << shift;
        e = 1 - shift;
    }
    const int k = 11 - (e & 1);  // p = e - 1075; p - k even
    u128 rest;
    const std::uint64_t root = root_64(m << k, rest);
    const std::uint64_t up = rest > root;
    const int power = (e - 1075 - k - 64) / 2;  // exact: the difference is even
    out = rounded_64_to_53(root, up, 11 + power + 1075);
    return true;
}

}  // namespace kav::direct
