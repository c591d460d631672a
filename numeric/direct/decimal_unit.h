// The unit of a count of decimals: the double nearest 10^-d, the unit that
// rounding to d decimals rounds to, for every d whose unit is a normal
// double, -308 <= d <= 307; 0.0 for any other d, a unit that every rounding
// function rejects as invalid. One rule for every face that takes a count of
// decimals (numpy's round(a, decimals), R's round(x, digits)).
//
// The units are a table that the compiler makes in exact integer arithmetic
// (make_decimal_units), so a call is one load: no floating-point
// instruction, no state read or written, nothing that an unmasked inexact
// exception could trap (reading the decimal text "1e-2" would raise it).
//
// Why each entry is the double nearest 10^-d, ties to even. With k = |d|
// and D = 5^k (exact, in LIMBS 64-bit limbs: 5^308 < 2^716), L the bit
// length of D, so 2^(L-1) <= D < 2^L:
//   - d <= 0: 10^k = D * 2^k. The top 54 bits of D (D shifted up when it has
//     fewer) are q, 2^53 <= q < 2^54, and the bits below them are the
//     sticky bit: 10^k = (q + f) * 2^s with s = k + L - 54 and f in [0, 1),
//     f > 0 exactly when the sticky bit is set.
//   - d > 0: 10^-k = 2^-k / D. D is odd and above 1, so 2^(L-1) < D < 2^L
//     and q = floor(2^(L+53) / D) lies in [2^53, 2^54): its leading bit is
//     1, with the remainder 2^L - D, and the 53 bits after it come from
//     restoring division (double the remainder; a bit 1 and D taken off
//     when it reaches D). What remains is never 0, since D, odd and above
//     1, divides no power of two: the sticky bit is set. Then
//     10^-k = (q + f) * 2^s with s = -k - L - 53 and f in (0, 1).
//   - In both, q holds the 53 bits of the significand and the rounding bit;
//     with the sticky bit that is all that rounding to nearest, ties to
//     even, looks at: m = floor(q / 2) goes up by one when the rounding bit
//     is set and the sticky bit or m's last bit is. A carry to 2^53 moves
//     the exponent up by one. The result m * 2^(s + 1), m in [2^52, 2^53),
//     has the biased exponent s + 53 + 1023, normal for every d in the
//     domain (static_assert below), and 10^308 is below the largest double.
// tests/api checks every entry against the C library's strtod of "1e-d"
// under the default environment.
#pragma once

#include <cstdint>
#include <utility>

namespace kav::direct {

// The counts of decimals whose unit is a normal double.
inline constexpr std::int32_t FEWEST_DECIMALS = -308;
inline constexpr std::int32_t MOST_DECIMALS = 307;

namespace decimal_units {

// An unsigned integer of LIMBS 64-bit limbs, the least significant first.
inline constexpr int LIMBS = 12;
struct Big {
    std::uint64_t limb[LIMBS];
};

constexpr int bit_length(const Big& a) {
    for (int i = LIMBS - 1; i >= 0; --i)
        if (a.limb[i] != 0) return 64 * i + 64 - __builtin_clzll(a.limb[i]);
    return 0;
}

// 64 bits of a from bit `low` up (bits past the top are 0).
constexpr std::uint64_t bits_from(const Big& a, int low) {
    const int i = low / 64, b = low % 64;
    const std::uint64_t next = i + 1 < LIMBS ? a.limb[i + 1] : 0;
    return b == 0 ? a.limb[i] : a.limb[i] >> b | next << (64 - b);
}

// Whether any of a's bits below bit `end` is set.
constexpr bool any_below(const Big& a, int end) {
    for (int i = 0; i < end / 64; ++i)
        if (a.limb[i] != 0) return true;
    return end % 64 != 0 && (a.limb[end / 64] & ((std::uint64_t{1} << (end % 64)) - 1)) != 0;
}

// a * 5 = a * 4 + a, for a result below 2^(64 * LIMBS).
constexpr Big times_five(const Big& a) {
    Big r{};
    std::uint64_t carry = 0, below = 0;  // carry of the sum; the bits shifted out of the limb below
    for (int i = 0; i < LIMBS; ++i) {
        const std::uint64_t four = a.limb[i] << 2 | below;
        below = a.limb[i] >> 62;
        const std::uint64_t t = four + a.limb[i];
        r.limb[i] = t + carry;
        carry = (t < four ? 1 : 0) + (r.limb[i] < carry ? 1 : 0);
    }
    return r;
}

// 5^k for k = 0..308.
struct Powers {
    Big of[-FEWEST_DECIMALS + 1];
};

consteval Powers make_powers_of_five() {
    Powers p{};
    p.of[0].limb[0] = 1;
    for (int k = 1; k <= -FEWEST_DECIMALS; ++k) p.of[k] = times_five(p.of[k - 1]);
    return p;
}

inline constexpr Powers POWERS_OF_FIVE = make_powers_of_five();

// The 54 bits q of the argument above (2^53 <= q < 2^54) with the sticky
// bit, rounded to a double of the exponent s: the bits of m * 2^(s + 1),
// or 0 where that is not a normal double.
constexpr std::uint64_t nearest_double(std::uint64_t q, bool sticky, int s) {
    std::uint64_t m = q >> 1;
    if ((q & 1) != 0 && (sticky || (m & 1) != 0)) ++m;
    int power = s + 1;
    if (m == std::uint64_t{1} << 53) {
        m >>= 1;
        ++power;
    }
    // m * 2^power = (m / 2^52) * 2^(power + 52).
    const int biased = power + 52 + 1023;
    if (biased < 1 || biased > 2046) return 0;
    return static_cast<std::uint64_t>(biased) << 52 | (m & ((std::uint64_t{1} << 52) - 1));
}

// 10^k = D * 2^k, D = 5^k.
constexpr std::uint64_t power_of_ten(const Big& D, int k) {
    const int L = bit_length(D);
    if (L <= 54) return nearest_double(D.limb[0] << (54 - L), false, k + L - 54);
    const std::uint64_t q = bits_from(D, L - 54) & ((std::uint64_t{1} << 54) - 1);
    return nearest_double(q, any_below(D, L - 54), k + L - 54);
}

// 10^-k = 2^-k / D, D = 5^k, k > 0: restoring division. The remainder r < D
// has at most `used` limbs, and so has 2r: D < 2^L and `used` holds L + 1
// bits.
constexpr std::uint64_t reciprocal_power_of_ten(const Big& D, int k) {
    const int L = bit_length(D), used = L / 64 + 1;
    Big r{};
    r.limb[L / 64] = std::uint64_t{1} << (L % 64);  // 2^L, then 2^L - D after the leading quotient bit 1
    std::uint64_t borrow = 0;
    for (int i = 0; i < used; ++i) {
        const std::uint64_t d = r.limb[i] - D.limb[i];
        const std::uint64_t next = (r.limb[i] < D.limb[i] ? 1 : 0) + (d < borrow ? 1 : 0);
        r.limb[i] = d - borrow;
        borrow = next;
    }
    std::uint64_t q = 1;
    for (int step = 0; step < 53; ++step) {
        // t = 2r - D in one pass from the low limb up; the bit is 1 when it
        // does not go below 0, and r becomes t, else 2r.
        Big twice{}, t{};
        std::uint64_t below = 0, owed = 0;
        for (int i = 0; i < used; ++i) {
            twice.limb[i] = r.limb[i] << 1 | below;
            below = r.limb[i] >> 63;
            const std::uint64_t d = twice.limb[i] - D.limb[i];
            t.limb[i] = d - owed;
            owed = (twice.limb[i] < D.limb[i] ? 1 : 0) + (d < owed ? 1 : 0);
        }
        const bool one = owed == 0;
        r = one ? t : twice;
        q = q << 1 | (one ? 1 : 0);
    }
    return nearest_double(q, any_below(r, 64 * LIMBS), -k - L - 53);
}

// (constexpr, not consteval: clang 14 refuses a consteval call in the
// initializer of a variable template; the initializer is a constant
// evaluation all the same.)
constexpr std::uint64_t unit_bits(int d) {
    return d <= 0 ? power_of_ten(POWERS_OF_FIVE.of[-d], -d) : reciprocal_power_of_ten(POWERS_OF_FIVE.of[d], d);
}

// Each unit a constant of its own, so that each is its own evaluation for
// the compiler (whose count of steps per evaluation is limited).
template <int d>
inline constexpr std::uint64_t UNIT = unit_bits(d);

inline constexpr int COUNT = MOST_DECIMALS - FEWEST_DECIMALS + 1;

struct Table {
    std::uint64_t bits[COUNT];  // the unit of d at d - FEWEST_DECIMALS
};

template <int... i>
consteval Table make_decimal_units(std::integer_sequence<int, i...>) {
    return Table{{UNIT<i + FEWEST_DECIMALS>...}};
}

inline constexpr Table TABLE = make_decimal_units(std::make_integer_sequence<int, COUNT>{});

consteval bool every_unit_is_normal() {
    for (std::uint64_t b : TABLE.bits)
        if (b == 0) return false;
    return true;
}
static_assert(every_unit_is_normal());
// Spot checks by their bits: 1, 10^22 (the largest power of ten a double
// holds exactly), 0.01, and the ends of the domain.
static_assert(TABLE.bits[0 - FEWEST_DECIMALS] == 0x3FF0'0000'0000'0000);
static_assert(TABLE.bits[-22 - FEWEST_DECIMALS] == 0x4480'F0CF'064D'D592);
static_assert(TABLE.bits[2 - FEWEST_DECIMALS] == 0x3F84'7AE1'47AE'147B);
static_assert(TABLE.bits[0] == 0x7FE1'CCF3'85EB'C8A0);          // 1e308
static_assert(TABLE.bits[COUNT - 1] == 0x0031'FA18'2C40'C60D);  // 1e-307

}  // namespace decimal_units

// The bits of the double nearest 10^-decimals, or 0 (the double +0.0)
// outside -308..307.
constexpr std::uint64_t decimal_unit_bits(std::int32_t decimals) {
    if (decimals < FEWEST_DECIMALS || decimals > MOST_DECIMALS) return 0;
    return decimal_units::TABLE.bits[decimals - FEWEST_DECIMALS];
}

}  // namespace kav::direct
