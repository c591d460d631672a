// Rounding to a unit (numeric/round_unit.h) with the count of units in fixed
// point and the multiple built back in integers, with the model's results
// for every operand it decides; the rest go to the model.
//
// The unit's constants (UnitConstants) are computed once: for a column once for
// all its values, for single values from a compiled-in table of the common
// units (unit_constants.h builds the others per call with the model's own
// operations). Integer arithmetic only.
//
// Why it is exact. Take a = |x| = ma * 2^ea, u = mu * 2^eu (significands of
// 53 bits). The model forms q = round64(a / u), and for q <= 2^49 the count
// n = floor(q + (f + 1/2)), f = min(q * 1E-12, 1E-6), every step rounded to
// 64 bits; each rounding moves the sum by at most 2^-64 of a value below
// q + 2, so the model's sum t lies within 2q + 2 units of 2^-64 of the exact
// one. Here:
//   - Q = q * 2^64 is ma * R shifted, R = floor((2^116 - 1) / mu) (within
//     1 + 1/mu of 2^116 / mu, so Q is within 4.001 q + 1 units of the exact
//     a / u * 2^64), or ma shifted exactly for a power of two u;
//   - f * 2^64 is (Q >> 48) * F >> 44 for 1E-12 = F * 2^-92 (within 2^9 + 2
//     units), capped at floor(1E-6 * 2^64);
//   - t = Q + 2^63 + f is then within 6.001 q + 2^9 + 10 units of the exact
//     sum, and of the model's. Where t's fraction lies farther than
//     64 q + 2^16 units from an integer, floor(t) is the model's count n;
//     nearer, the operand is doubtful and goes to the model.
//   - Above 2^49 the model rounds its q = round64(a / u) half up without a
//     tolerance. From 2^48 on that is the same count: q's last bit is 2^-15
//     or more there, f (at most 1E-6) lies below half of it, so
//     q + (1/2 + f) rounds to q + 1/2 exactly. So t keeps f throughout; the
//     model's rounding of q (q units) is inside the error budget above.
//     Counts from 2^53 - 16 up go to the model (its pass test
//     a * 2^-53 (1 + 2^-51) > u may hold from a / u = 2^53 - 4 on), except
//     those certainly at or above 2^53 + 1, for which the model gives x
//     itself (by its pass test or its count).
//   - A unit that is a power of two (and rounding without a unit): Q is
//     a / u exactly (ma shifted; no bit is shifted out, as ma's last bit
//     lies at 2^-11 or above wherever Q >= 2^-11), and so is the model's q.
//     From 2^20 on q * 1E-12 is above the cap, so f is 1E-6 and the model's
//     sum is round64(q + h) with the constant h = 1/2 + c = round64(1/2 +
//     1E-6) (HALF_AND_CAP in units of 2^-64). That rounding never moves
//     q + h to or past an integer: q is a multiple of g = 2^(e-52) (e its
//     exponent, 20 <= e <= 52), so the distance from q + h up to the next
//     integer is congruent to -c modulo g (for g <= 1/2; for g = 1 it is
//     1/2 - c), and it stays above half a 64-bit unit, g 2^-12, for every e
//     (checked below, cap_stays_clear). So floor(Q + h), exact in 128 bits,
//     is the model's count, with no margin. Above 2^49, where the model
//     rounds q half up, that is the same count: q's last bit is 2^-3 or
//     more there and c below it, so floor(q + h) = floor(q + 1/2). Values
//     whose count sits right at a half (1544468122841961.75 to the unit 0.5)
//     need no model.
// The multiple, by the unit's kind (the model's multiply_back):
//   - u = 1: n itself, exact (n < 2^53).
//   - u = 0.01, or u < 1 whose reciprocal is within tolerance the integer m
//     (Divide, m <= 2^10): the model's v rounds n / m to 64 bits, snaps it to
//     an integer within v * 2^-49 * (1 + 2^-51) (below 1 / (2m) while
//     n <= 2^48, and a non-integral n / m lies at least 1/m from every
//     integer, so the snap changes nothing), and the store rounds to 53 bits.
//     That double rounding is the correctly rounded n / m: n / m - c for a
//     midpoint c between doubles is a nonzero multiple of 2^(e-53) / m (c is
//     an odd multiple of 2^(e-53), e below 53, so m * c is not an integer...
//     unless it is n, which has no factor 2^(53-e)), at least 2^-11 of a
//     unit in the last place away, farther than the 64-bit rounding moves it.
//     Here: n times a 128-bit reciprocal of m (ratio_bits). The argument on
//     midpoints holds for every n < 2^53 (n / m = c would need
//     2^(53-e) to divide m, so n >= 2^53 m'). From n = 2^48 on the snap can
//     act (the integer snap of large multiples: 6000000000000.01 to the unit
//     0.01 gives 6E12): see divide_snap.
//   - an integral u > 1 (Multiply): round53(round64(n * mu)) * 2^eu, exactly,
//     in 128-bit integers.
//   - a non-integral u > 1, or a u < 1 that is not within tolerance the
//     reciprocal of an integer (CleanUp: 0.3, 2.5, 0.07): the product and the
//     decimal clean-up, see clean_up_bits.
//   - a unit whose m exceeds 2^10 (Model): the count n is handed to the
//     model's multiply_back (unit_constants.h).
// The sign: a negative x (not -0) puts the sign bit on the multiple, a zero
// included, as the model's product by -1 does.
#pragma once

#include <cstdint>

#include "numeric/constants.h"
#include "numeric/direct/fixed.h"

namespace kav::direct {

// Whether a unit is valid: a positive normal double (a missing unit, a zero,
// a negative or subnormal one is a failure, which the model reports).
constexpr bool is_valid_unit(std::uint64_t unit_bits) {
    return unit_bits - INTEGER_BIT < EXPONENT_MASK - INTEGER_BIT;  // 2^-1022 <= u < infinity
}

// How the multiple is built back from the count.
enum class Back : std::uint8_t { Count, Divide, Multiply, CleanUp, Model };

struct UnitConstants {
    std::uint64_t unit_bits;   // ONE_BITS for rounding without a unit
    std::uint64_t reciprocal;  // floor((2^116 - 1) / mu); 0 for a power of two
    int field;                 // the unit's exponent field
    Back back;
    std::uint64_t divisor;     // m, for Divide
    std::uint64_t inverse_high, inverse_low;  // floor(2^127 / m), for Divide
};

inline constexpr std::uint64_t RECIPROCAL_TOP = ~std::uint64_t{0};  // with (2^116 - 1) below

// The quotient (2^116 - 1) / mu fits 64 bits (its high word 2^52 - 1 is below
// mu): one 128- by 64-bit division.
constexpr std::uint64_t reciprocal_of(std::uint64_t mu) {
    if (mu == INTEGER_BIT) return 0;
    std::uint64_t remainder = 0;
    return wide_divide((std::uint64_t{1} << 52) - 1, ~std::uint64_t{0}, mu, remainder);
}

// floor(2^127 / m) for 1 <= m <= 2^10, as two words: 2^63 / m, then its
// remainder's 64 bits further down by the 128- by 64-bit division.
constexpr u128 inverse_of(std::uint64_t m) {
    const std::uint64_t top = std::uint64_t{1} << 63;
    std::uint64_t remainder = 0;
    const std::uint64_t low = wide_divide(top % m, 0, m, remainder);
    return u128{top / m} << 64 | low;
}

// A unit's constants, with the way back given (and its reciprocal, when
// the caller has it).
constexpr UnitConstants make_constants(std::uint64_t unit_bits, Back back, std::uint64_t divisor, std::uint64_t reciprocal) {
    const u128 inverse = divisor != 0 ? inverse_of(divisor) : 0;
    return {unit_bits, reciprocal, static_cast<int>(exponent_field(unit_bits)), back, divisor,
            static_cast<std::uint64_t>(inverse >> 64), static_cast<std::uint64_t>(inverse)};
}
constexpr UnitConstants make_constants(std::uint64_t unit_bits, Back back, std::uint64_t divisor = 0) {
    return make_constants(unit_bits, back, divisor, reciprocal_of(significand(unit_bits)));
}

// What a count decided: the result's bits, a count for the model's
// multiply_back, or nothing (the model takes the whole call).
enum class Decision : std::uint8_t { Result, CountOnly, Model };

// The count's relative tolerance 1E-12 as F * 2^-92, and its cap 1E-6.
inline constexpr std::uint64_t COUNT_FUZZ_SIGNIFICAND = significand(ROUND_FUZZ_BITS);
inline constexpr int COUNT_FUZZ_SHIFT = -last_bit_power(ROUND_FUZZ_BITS);  // 1E-12 = F * 2^-92
static_assert(COUNT_FUZZ_SHIFT == 92, "the count's tolerance is scaled for 1E-12");
// floor(1E-6 * 2^64)
inline constexpr std::uint64_t COUNT_FUZZ_CAP = significand(ROUND_FUZZ_CAP_BITS) >> (-last_bit_power(ROUND_FUZZ_CAP_BITS) - 64);
// round64(1/2 + 1E-6) in units of 2^-64: 1E-6 * 2^64 rounded to an integer,
// ties to even (2^63 is even), over 2^63.
inline constexpr int CAP_DROP = -last_bit_power(ROUND_FUZZ_CAP_BITS) - 64;
inline constexpr std::uint64_t CAP_REST = significand(ROUND_FUZZ_CAP_BITS) & ((std::uint64_t{1} << CAP_DROP) - 1);
inline constexpr std::uint64_t CAP_HALF = std::uint64_t{1} << (CAP_DROP - 1);
inline constexpr std::uint64_t HALF_AND_CAP =
    (std::uint64_t{1} << 63) + COUNT_FUZZ_CAP +
    ((CAP_REST > CAP_HALF || (CAP_REST == CAP_HALF && (COUNT_FUZZ_CAP & 1) != 0)) ? 1 : 0);
static_assert(CAP_DROP > 0 && CAP_DROP < 64);
// For each exponent e of an exact count from 2^20 to 2^52 (a multiple of
// g = 2^(e-52), 2^(e+12) units of 2^-64), the distance from q + h up to the
// next integer, g - (c mod g) (or g when c mod g is 0), exceeds half a
// 64-bit unit of q, 2^e units.
constexpr bool cap_stays_clear() {
    const std::uint64_t c = HALF_AND_CAP - (std::uint64_t{1} << 63);
    for (int e = 20; e <= 51; ++e) {
        const std::uint64_t g = std::uint64_t{1} << (e + 12), rest = c % g;
        if (rest != 0 && g - rest <= std::uint64_t{1} << e) return false;
    }
    return c < (std::uint64_t{1} << 62);  // e = 52: 1/2 - c
}
static_assert(cap_stays_clear());
inline constexpr std::uint64_t COUNT_LIMIT = (std::uint64_t{1} << 53) - 16;
inline constexpr std::uint64_t KEEP_X_COUNT = (std::uint64_t{1} << 53) + 1;
inline constexpr std::uint64_t SNAP_FREE_COUNT = std::uint64_t{1} << 48;

// The correctly rounded n / m for 0 < n < 2^53 and 1 <= m <= 2^10, from
// inverse = floor(2^127 / m) (two words). With n' = n * 2^(63 - top(n)) in
// [2^63, 2^64), p = n' * inverse / 2^64 (the low product's fraction dropped)
// is within 3 of n' / m * 2^63, which is at least 2^115; w, the 64 bits of
// p from its top bit, is then within 1 of the exact value in its units, and
// a unit in the last place of the result is 2^11 of them. The exact n / m
// lies at least 2^11 / (2m) >= 1 + 2^-5 of those units from a midpoint
// between doubles (see above), so w lies on the same side of it, never on
// it, and rounding w half up on its bit 10 gives the correctly rounded
// quotient.
inline std::uint64_t ratio_bits(std::uint64_t n, std::uint64_t inverse_high, std::uint64_t inverse_low) {
    const int tn = top_bit(n);
    const std::uint64_t nn = n << (63 - tn);
    const u128 p = u128{nn} * inverse_high + ((u128{nn} * inverse_low) >> 64);
    const int top = top_bit(p);
    const std::uint64_t w = static_cast<std::uint64_t>(p >> (top - 63));
    const std::uint64_t r = (w >> 11) + ((w >> 10) & 1);  // in [2^52, 2^53]; 2^53 carries into the exponent
    const int field = 11 + top - 63 + tn - 126 + 52 + 1023;
    return (static_cast<std::uint64_t>(field - 1) << 52) + r;
}

// The integer snap of a multiple n / m (Divide, m >= 2) for a count n from
// 2^48 up, below which it never acts. The model's v = round64(n / m)
// becomes j = floor(v + s) when j + s >= v, s = min(v 2^-49 (1 + 2^-51),
// 1/2). With J the integer nearest n / m, halves up, and v = J + d
// (-1/2 <= d <= 1/2 - 1/m, as n / m is a multiple of 1/m): floor(v + s) is J
// when d >= -s (v + s is then at most J + 1 - 1/m, and 1/m >= 2^-10 lies
// far beyond a 64-bit rounding's reach below 2^53), J - 1 otherwise, and
// then j + s >= v fails (it would need s >= 1 - |d| >= 1/2, with equality
// only at d = -1/2 = -s, where v + s is J). So v moves to J exactly when |d| <= s, up to the four roundings to 64
// bits, each within v 2^-64. With r = n - J m, |d| is |r| / m within
// v 2^-64, so the test is |r| 2^49 <= n (1 + 2^-51) (at the cap, where
// v 2^-49 >= 1/2 >= |d|, both sides snap) up to 2^-12 of n: |r| 2^49
// below n (1 - 2^-10) snaps, above n (1 + 2^-10) does not, between is
// doubtful. Returns false for the doubtful; else `out` is the multiple's
// magnitude.
inline bool divide_snap(std::uint64_t n, const UnitConstants& constants, std::uint64_t& out) {
    const std::uint64_t m = constants.divisor;
    const std::uint64_t j = (n + m / 2) / m;
    const std::uint64_t jm = j * m;
    const std::uint64_t r = n >= jm ? n - jm : jm - n;
    const std::uint64_t reach = r << 49, margin = n >> 10;
    if (r == 0 || reach < n - margin) {
        out = integer_bits(j);
        return true;
    }
    if (reach <= n + margin) return false;
    out = ratio_bits(n, constants.inverse_high, constants.inverse_low);
    return true;
}

// y (a 64-bit significand: y < 2^64) rounded to 53 bits, ties to even,
// as a double's bits for y 2^power (top: y's top bit; 52 <= top <= 63).
// A carry to 2^53 moves into the exponent.
inline std::uint64_t bits_of_64(std::uint64_t y, int top, int power) {
    const int drop = top - 52;
    const std::uint64_t unit = std::uint64_t{1} << drop, rest = y & (unit - 1), half = unit >> 1;
    std::uint64_t r = y >> drop;
    r += (rest > half || (rest == half && half != 0 && (r & 1) != 0)) ? 1 : 0;  // in [2^52, 2^53]
    return (static_cast<std::uint64_t>(top + power + 1023 - 1) << 52) + r;
}

// round53(round64(p)) 2^power as a double's bits, for 2^52 <= p < 2^127
// (a normal result): p rounded to 64 bits, ties to even, then to 53.
inline std::uint64_t twice_rounded_bits(u128 p, int power) {
    const int top = top_bit(p);
    if (top <= 63) return bits_of_64(static_cast<std::uint64_t>(p), top, power);
    const int drop = top - 63;
    const u128 unit = u128{1} << drop, rest = p & (unit - 1), half = unit >> 1;
    std::uint64_t y = static_cast<std::uint64_t>(p >> drop);
    if (rest > half || (rest == half && (y & 1) != 0)) {
        if (++y == 0) return bits_of_64(std::uint64_t{1} << 63, 63, power + drop + 1);  // 2^64
    }
    return bits_of_64(y, 63, power + drop);
}

// round53(round64(k / 10000)) for an integer 0 < k < 2^52, exactly, as a
// double's bits (which is the correctly rounded k / 10000: it lies more
// than 2^-11 units in the last place from every midpoint between doubles,
// see hundredth_lanes.h; the 64-bit step is kept as the model takes it): D = k 2^s in [2^63, 2^64), its quotient by 10000 (50 or
// 51 bits) and then b more bits from the remainder, so that Q = floor(D 2^b
// / 10000) has exactly 64 bits; its remainder r decides the rounding to 64
// bits (up when 2r > 10000, or 2r = 10000 and Q odd). Each division is of
// a 64-bit number by a constant.
inline std::uint64_t decimal_quotient_bits(std::uint64_t k) {
    const int s = 63 - top_bit(k);
    const std::uint64_t d = k << s;
    const std::uint64_t q1 = d / 10000, r1 = d % 10000;
    const int b = 63 - top_bit(q1);  // 13 or 14
    const std::uint64_t t = r1 << b;
    const std::uint64_t q = (q1 << b) | (t / 10000), r = t % 10000;
    const int power = -s - b;
    if (2 * r > 10000 || (2 * r == 10000 && (q & 1) != 0)) {
        if (q == ~std::uint64_t{0}) return bits_of_64(std::uint64_t{1} << 63, 63, power + 1);  // 2^64
        return bits_of_64(q + 1, 63, power);
    }
    return bits_of_64(q, 63, power);
}

// The multiple of the count 0 < n < 2^53 for a CleanUp unit u = mu 2^pu,
// as the model forms it: v = round64(n u), w = round64(v 10000),
// h = min(round64(w 2^-49 (1 + 2^-51)), 1/2), k = floor(round64(w + h));
// if round64(k + h) >= w the multiple is round64(round53(k) / 10000), else
// v; stored to 53 bits. Here X = n mu 10000 exactly (below 2^120), and the
// model's w is X 2^pu within 2^-63 of it (two roundings to 64 bits); so is
// z 2^-f, X's top 64 bits (X >= 2^65, as n mu >= 2^52). With K the integer
// nearest z 2^-f (halves up) and D = |z 2^-f - K|, within 2^-62 of w's
// distance from K:
//   - w < 2^47 (h < 1/4): floor(w + h) is K when w lies below K within h
//     or above K, K - 1 otherwise (then k + h < K - 3/4 < w: no clean-up);
//     with k = K the test holds when w's distance from K is at most h (above
//     K: K + h >= w). Each rounding of a sum moves it by at most half a unit
//     in the 64th bit of w, 2^-14 of h; h is z 2^-49 within 2^-50 of it and
//     one unit of 2^-f (2^-14 of it), and D is w's distance within 2^-13 of
//     h: so D below h (1 - 2^-8) cleans up to K, D above h (1 + 2^-8) keeps
//     v, between is doubtful. Below 1/2, K = 0 and D = w > h: v.
//   - 2^48 <= w < 2^52: h = 1/2 and w + 1/2 is exact (w's last bit is at
//     most 2^-11), k = floor(w + 1/2), and k + 1/2 >= w always; k is K
//     unless w lies within 2^-11 of a half (w is z 2^-f within 2^-10):
//     D within 2^-8 of 1/2 is doubtful.
//   - 2^47 <= w < 2^48 and w >= 2^52: doubtful (the caller hands the count
//     to the model).
// K < 2^52 is its own double, the model's round53(k). Returns false for
// the doubtful, else `out` is the multiple's magnitude.
[[gnu::always_inline]] inline bool clean_up_bits(std::uint64_t n, const UnitConstants& constants, std::uint64_t& out) {
    const int power = constants.field - 1075;
    const u128 product = u128{n} * significand(constants.unit_bits);
    const u128 x = product * 10000;
    const int tx = top_bit(x);
    const int top = tx + power;  // X 2^pu in [2^top, 2^(top + 1))
    if (top >= 52 || top == 47) return false;
    if (top < 0) {  // w < 1: K is 0 (no clean-up: D = w > h) unless w lies within 2^-40 of 1
        if (top == -1 && static_cast<std::uint64_t>(x >> (tx - 63)) >= ~std::uint64_t{0} - (std::uint64_t{1} << 24))
            return false;
        out = twice_rounded_bits(product, power);
        return true;
    }
    // z = X's top 64 bits, z 2^-f within 2^-63 of X 2^pu (X >= 2^65: n mu >= 2^52)
    const std::uint64_t z = static_cast<std::uint64_t>(x >> (tx - 63));
    const int f = 63 - top;  // 12 <= f <= 63
    const std::uint64_t one = std::uint64_t{1} << f, half = one >> 1;
    const std::uint64_t low = z & (one - 1);
    const bool up = low >= half;
    const std::uint64_t distance = up ? one - low : low;
    const std::uint64_t k = (z >> f) + (up ? 1 : 0);
    if (top < 47) {
        const std::uint64_t h = z >> 49, margin = h >> 8;
        if (distance + margin >= h) {
            if (distance <= h + margin) return false;
            out = twice_rounded_bits(product, power);
            return true;
        }
    } else if (distance + (one >> 8) >= half) {
        return false;
    }
    out = decimal_quotient_bits(k);
    return true;
}

// Rounds x (not missing) to the unit of `constants` (a valid unit). On Result,
// `out` holds the bits; on CountOnly, `count` holds n and `negative` the sign
// to put back after the model's multiply_back.
[[gnu::always_inline]] inline Decision round_bits(std::uint64_t x, const UnitConstants& constants, std::uint64_t& out,
                                                 std::uint64_t& count) {
    const std::uint64_t a = magnitude_bits(x);
    const std::uint64_t sign = x > SIGN_MASK ? SIGN_MASK : 0;
    const int ea = static_cast<int>(exponent_field(a));
    if (a == 0) {
        out = 0;
        return Decision::Result;
    }
    if (ea == 0) return Decision::Model;
    const std::uint64_t ma = significand(a);
    u128 product;
    int shift;
    if (constants.reciprocal == 0) {
        product = u128{ma} << 63;
        shift = ea - constants.field - 51;
    } else {
        product = u128{ma} * constants.reciprocal;
        shift = ea - constants.field - 52;
    }
    if (shift >= 3) {  // q >= 2^54
        out = x;
        return Decision::Result;
    }
    const u128 q = shift >= 0 ? product << shift : shift <= -128 ? 0 : product >> -shift;
    const std::uint64_t whole = static_cast<std::uint64_t>(q >> 64);
    if (whole >= COUNT_LIMIT) {
        if (whole < KEEP_X_COUNT) return Decision::Model;
        out = x;
        return Decision::Result;
    }
    std::uint64_t n;
    if (constants.reciprocal == 0 && whole >= (std::uint64_t{1} << 20)) {  // an exact quotient: the model's own sum
        n = static_cast<std::uint64_t>((q + HALF_AND_CAP) >> 64);
    } else {
        // (from 2^20 > 1E6 on, q * 1E-12 is above the cap)
        std::uint64_t tolerance = COUNT_FUZZ_CAP;
        if (whole < (std::uint64_t{1} << 20)) {
            tolerance = static_cast<std::uint64_t>((u128{static_cast<std::uint64_t>(q >> 48)} * COUNT_FUZZ_SIGNIFICAND) >> 44);
            tolerance = tolerance > COUNT_FUZZ_CAP ? COUNT_FUZZ_CAP : tolerance;
        }
        const u128 t = q + (u128{1} << 63) + tolerance;
        const std::uint64_t fraction = static_cast<std::uint64_t>(t);
        const std::uint64_t margin = (whole << 6) + (std::uint64_t{1} << 16);
        if (fraction < margin || 0 - fraction < margin) return Decision::Model;
        n = static_cast<std::uint64_t>(t >> 64);
    }
    switch (constants.back) {
    case Back::Count: out = integer_bits(n) | sign; return Decision::Result;
    case Back::Divide: {
        if (n < SNAP_FREE_COUNT) {
            out = (n == 0 ? 0 : ratio_bits(n, constants.inverse_high, constants.inverse_low)) | sign;
            return Decision::Result;
        }
        if (!divide_snap(n, constants, out)) break;
        out |= sign;
        return Decision::Result;
    }
    case Back::Multiply: {
        if (n == 0) {
            out = sign;
            return Decision::Result;
        }
        const u128 multiple = round_to_bits(round_to_bits(u128{n} * significand(constants.unit_bits), 64), 53);
        const int power = constants.field - 1075;
        const int top = top_bit(multiple) + power + 1023;
        if (top >= 2047) return Decision::Model;  // beyond the double range
        out = scaled_bits(multiple, power) | sign;
        return Decision::Result;
    }
    case Back::CleanUp: {
        if (n == 0) {
            out = sign;
            return Decision::Result;
        }
        if (!clean_up_bits(n, constants, out)) break;
        out |= sign;
        return Decision::Result;
    }
    case Back::Model: break;
    }
    count = n;
    return Decision::CountOnly;
}

// The common units, their ways back as the model's multiply_back chooses
// them (checked against it by the unit tests).
inline constexpr UnitConstants COMMON_UNITS[] = {
    make_constants(HUNDREDTH_BITS, Back::Divide, 100),
    make_constants(ONE_BITS, Back::Count),
    make_constants(0x3FA9'9999'9999'999A, Back::Divide, 20),    // 0.05
    make_constants(0x3FB9'9999'9999'999A, Back::Divide, 10),    // 0.1
    make_constants(0x3FD0'0000'0000'0000, Back::Divide, 4),     // 0.25
    make_constants(0x3FE0'0000'0000'0000, Back::Divide, 2),     // 0.5
    make_constants(0x3F50'624D'D2F1'A9FC, Back::Divide, 1000),  // 0.001
    make_constants(0x3F94'7AE1'47AE'147B, Back::Divide, 50),    // 0.02
    make_constants(0x4014'0000'0000'0000, Back::Multiply),      // 5
    make_constants(0x4024'0000'0000'0000, Back::Multiply),      // 10
    make_constants(0x4059'0000'0000'0000, Back::Multiply),      // 100
    make_constants(0x408F'4000'0000'0000, Back::Multiply),      // 1000
};

// A valid unit's constants built from its bits, with the way back the
// model's multiply_back chooses (numeric/round_unit.h), for the units it
// can decide; false for the rest (unit_constants.h then asks the model's own
// operations). No table, no state: a call outside the table pays one
// 128-by-64-bit division (the reciprocal), two for a Divide unit.
//   - u > 1: Multiply when u is an integer (its bits below the binary point
//     zero: floor(u) = u), CleanUp otherwise; u = 1: Count.
//   - u < 1 a power of two 2^-j: R = 2^j exactly, g < 1 (or 1/2), m = R and
//     the test holds: Divide by 2^j up to 2^10, Model beyond.
//   - any other u < 1: 1/u = Rf 2^-f with Rf = floor((2^116 - 1) / mu) in
//     (2^63, 2^64), within two of 2^116 / mu and so within 2.5 units of the
//     model's R = round64(1/u). The model's test (m = floor(R + g), then
//     m + g >= R, g = min(round64(R 2^-49 (1 + 2^-51)), 1/2)) holds, as for
//     the clean-up (clean_up_bits, with R below 2^40 so g below 1/4), when
//     D = |R - M| for the integer M nearest R is at most g, and m is then M.
//     g is Rf 2^-49 within 2^-50 of it and a unit, each rounding of a sum
//     moves it half a unit, and Rf 2^-49 is at least 2^14 units: D below
//     G - G/256 (G = Rf >> 49) passes, above G + G/256 fails (CleanUp),
//     between is left to the model; so are units below 2^-29 (R >= 2^29).
inline bool constants_from_bits(std::uint64_t unit_bits, UnitConstants& constants) {
    const int field = static_cast<int>(exponent_field(unit_bits));
    const std::uint64_t mu = significand(unit_bits);
    if (unit_bits >= ONE_BITS) {
        const int power = field - 1075;
        const bool integral = power >= 0 || (mu & ((std::uint64_t{1} << -power) - 1)) == 0;
        constants = make_constants(unit_bits, unit_bits == ONE_BITS ? Back::Count : integral ? Back::Multiply : Back::CleanUp);
        return true;
    }
    if (mu == INTEGER_BIT) {
        const int j = 1023 - field;
        constants = j <= 10 ? make_constants(unit_bits, Back::Divide, std::uint64_t{1} << j) : make_constants(unit_bits, Back::Model);
        return true;
    }
    const int f = field - 959;  // 1/u = Rf 2^-f
    if (f < 35) return false;
    const std::uint64_t rf = reciprocal_of(mu);
    const std::uint64_t one = std::uint64_t{1} << f;  // f <= 63 for u < 1
    const std::uint64_t low = rf & (one - 1);
    const bool up = low >= one >> 1;
    const std::uint64_t distance = up ? one - low : low;
    const std::uint64_t g = rf >> 49, margin = g >> 8;
    if (distance + margin < g) {
        const std::uint64_t m = (rf >> f) + (up ? 1 : 0);
        constants = m <= 1024 ? make_constants(unit_bits, Back::Divide, m, rf) : make_constants(unit_bits, Back::Model, 0, rf);
        return true;
    }
    if (distance <= g + margin) return false;
    constants = make_constants(unit_bits, Back::CleanUp, 0, rf);
    return true;
}

// Rounding without a unit: the unit 1.
inline constexpr UnitConstants NO_UNIT = COMMON_UNITS[1];
static_assert(NO_UNIT.unit_bits == ONE_BITS);

inline const UnitConstants* common_unit(std::uint64_t unit_bits) {
    for (const UnitConstants& constants : COMMON_UNITS)
        if (constants.unit_bits == unit_bits) return &constants;
    return nullptr;
}

}  // namespace kav::direct
