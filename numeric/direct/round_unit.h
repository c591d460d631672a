// Rounding to a unit (numeric/round_unit.h) with the count of units in fixed
// point and the multiple built back in integers, with the model's results
// for every operand it decides; the rest go to the model.
//
// The unit's constants (UnitForm) are computed once: for a column once for
// all its values, for single values from a compiled-in table of the common
// units (unit_form.h builds the others per call with the model's own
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
//     nearer, the operand is doubtful and goes to the model. Counts from 2^48
//     up go to the model too, except those certainly at or above 2^53, for
//     which the model gives x itself (by its pass test or its count).
// The multiple, by the unit's kind (the model's multiply_back):
//   - u = 1: n itself, exact (n <= 2^48).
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
//     Here: n times a 128-bit reciprocal of m (ratio_bits).
//   - an integral u > 1 (Multiply): round53(round64(n * mu)) * 2^eu, exactly,
//     in 128-bit integers.
//   - any other unit (the decimal clean-up, large m): the count n is handed
//     to the model's multiply_back (unit_form.h).
// The sign: a negative x (not -0) puts the sign bit on the multiple, a zero
// included, as the model's product by -1 does.
#pragma once

#include <cstdint>

#include "numeric/constants.h"
#include "numeric/direct/fixed.h"

namespace kav::direct {

// How the multiple is built back from the count.
enum class Back : std::uint8_t { Count, Divide, Multiply, Model };

struct UnitForm {
    std::uint64_t unit_bits;   // ONE_BITS for rounding without a unit
    std::uint64_t reciprocal;  // floor((2^116 - 1) / mu); 0 for a power of two
    int field;                 // the unit's exponent field
    Back back;
    std::uint64_t divisor;     // m, for Divide
    std::uint64_t inverse_high, inverse_low;  // floor(2^127 / m), for Divide
};

inline constexpr std::uint64_t RECIPROCAL_TOP = ~std::uint64_t{0};  // with (2^116 - 1) below

constexpr std::uint64_t reciprocal_of(std::uint64_t mu) {
    if (mu == INTEGER_BIT) return 0;
    const u128 top = (u128{1} << 116) - 1;
    return static_cast<std::uint64_t>(top / mu);
}

// A unit's constants, with the way back given.
constexpr UnitForm make_form(std::uint64_t unit_bits, Back back, std::uint64_t divisor = 0) {
    const u128 inverse = divisor != 0 ? (u128{1} << 127) / divisor : 0;
    return {unit_bits, reciprocal_of(significand(unit_bits)), static_cast<int>(exponent_field(unit_bits)), back, divisor,
            static_cast<std::uint64_t>(inverse >> 64), static_cast<std::uint64_t>(inverse)};
}

// What a count decided: the result's bits, a count for the model's
// multiply_back, or nothing (the model takes the whole call).
enum class Decision : std::uint8_t { Result, CountOnly, Model };

inline constexpr std::uint64_t FZ_SIGNIFICAND = significand(ROUND_FUZZ_BITS);
inline constexpr int FZ_SHIFT = -last_bit_power(ROUND_FUZZ_BITS);  // 1E-12 = F * 2^-92
static_assert(FZ_SHIFT == 92, "the count's tolerance is scaled for 1E-12");
// floor(1E-6 * 2^64)
inline constexpr std::uint64_t FZ_CAP_FIXED = significand(ROUND_FUZZ_CAP_BITS) >> (-last_bit_power(ROUND_FUZZ_CAP_BITS) - 64);
inline constexpr std::uint64_t COUNT_LIMIT = std::uint64_t{1} << 48;
inline constexpr std::uint64_t KEEP_X_COUNT = (std::uint64_t{1} << 53) + 1;

// The correctly rounded n / m for 0 < n < 2^49 and 1 <= m <= 2^10, from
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

// Rounds x (not missing) to the unit of `form` (a valid unit). On Result,
// `out` holds the bits; on CountOnly, `count` holds n and `negative` the sign
// to put back after the model's multiply_back.
inline Decision round_bits(std::uint64_t x, const UnitForm& form, std::uint64_t& out, std::uint64_t& count) {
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
    if (form.reciprocal == 0) {
        product = u128{ma} << 63;
        shift = ea - form.field - 51;
    } else {
        product = u128{ma} * form.reciprocal;
        shift = ea - form.field - 52;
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
    std::uint64_t tolerance = static_cast<std::uint64_t>((u128{static_cast<std::uint64_t>(q >> 48)} * FZ_SIGNIFICAND) >> 44);
    tolerance = tolerance > FZ_CAP_FIXED ? FZ_CAP_FIXED : tolerance;
    const u128 t = q + (u128{1} << 63) + tolerance;
    const std::uint64_t fraction = static_cast<std::uint64_t>(t);
    const std::uint64_t margin = (whole << 6) + (std::uint64_t{1} << 16);
    if (fraction < margin || 0 - fraction < margin) return Decision::Model;
    const std::uint64_t n = static_cast<std::uint64_t>(t >> 64);
    switch (form.back) {
    case Back::Count: out = integer_bits(n) | sign; return Decision::Result;
    case Back::Divide: out = (n == 0 ? 0 : ratio_bits(n, form.inverse_high, form.inverse_low)) | sign; return Decision::Result;
    case Back::Multiply: {
        if (n == 0) {
            out = sign;
            return Decision::Result;
        }
        const u128 multiple = round_to_bits(round_to_bits(u128{n} * significand(form.unit_bits), 64), 53);
        const int power = form.field - 1075;
        const int top = top_bit(multiple) + power + 1023;
        if (top >= 2047) return Decision::Model;  // beyond the double range
        out = scaled_bits(multiple, power) | sign;
        return Decision::Result;
    }
    case Back::Model: break;
    }
    count = n;
    return Decision::CountOnly;
}

// The common units, their ways back as the model's multiply_back chooses
// them (checked against it by the unit tests).
inline constexpr UnitForm COMMON_UNITS[] = {
    make_form(HUNDREDTH_BITS, Back::Divide, 100),
    make_form(ONE_BITS, Back::Count),
    make_form(0x3FA9'9999'9999'999A, Back::Divide, 20),    // 0.05
    make_form(0x3FB9'9999'9999'999A, Back::Divide, 10),    // 0.1
    make_form(0x3FD0'0000'0000'0000, Back::Divide, 4),     // 0.25
    make_form(0x3FE0'0000'0000'0000, Back::Divide, 2),     // 0.5
    make_form(0x3F50'624D'D2F1'A9FC, Back::Divide, 1000),  // 0.001
    make_form(0x3F94'7AE1'47AE'147B, Back::Divide, 50),    // 0.02
    make_form(0x4014'0000'0000'0000, Back::Multiply),      // 5
    make_form(0x4024'0000'0000'0000, Back::Multiply),      // 10
    make_form(0x4059'0000'0000'0000, Back::Multiply),      // 100
    make_form(0x408F'4000'0000'0000, Back::Multiply),      // 1000
};

// Rounding without a unit: the unit 1.
inline constexpr UnitForm NO_UNIT = COMMON_UNITS[1];
static_assert(NO_UNIT.unit_bits == ONE_BITS);

inline const UnitForm* common_unit(std::uint64_t unit_bits) {
    for (const UnitForm& form : COMMON_UNITS)
        if (form.unit_bits == unit_bits) return &form;
    return nullptr;
}

}  // namespace kav::direct
