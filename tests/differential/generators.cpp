// Input generators for the differential runs.
//
// Every slot draws from a mix of generators. Uniform bit patterns and
// log-uniform doubles cover the whole range; the rest aim at the places
// where the functions decide something:
//   - integers and halves at every scale, moved by a few units in the last
//     place, both signs;
//   - values at the absolute tolerance (1.000000000001E-12 and twice that)
//     of integers, and at the relative tolerances of rounding to a unit
//     (1E-12 times the count, capped at 1E-6, and 2^-49) of halves and of
//     integers;
//   - decimal literals with one to six places, against decimal units and
//     their neighbours;
//   - counts near 2^49 and 2^53, units at the edge of "too small to matter",
//     units at the edge of "the reciprocal of an integer", multiples at the
//     edge of the double range;
//   - remainders with near-integer, very large and very small quotients;
//   - zeros, subnormals, the ends of the range, infinities and NaNs of every
//     kind;
//   - lengths around 3 and 8, and argument counts 1, 2, 0, 3 and any other.
#include "tests/differential/generators.h"

#include "numeric/double_bits.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kav::diff {

namespace {

constexpr std::uint64_t SIGN = SIGN_MASK;

std::uint64_t bits_of(double d) {
    std::uint64_t b;
    std::memcpy(&b, &d, 8);
    return b;
}

double double_of(std::uint64_t b) {
    double d;
    std::memcpy(&d, &b, 8);
    return d;
}

// Doubles as signed integers in the order of their values (both zeros are 0),
// so that stepping by k moves k units in the last place, across zero too.
std::int64_t ordered(std::uint64_t b) {
    return (b & SIGN) ? -static_cast<std::int64_t>(b & ~SIGN) : static_cast<std::int64_t>(b);
}
std::uint64_t from_ordered(std::int64_t o) {
    return o < 0 ? ((0 - static_cast<std::uint64_t>(o)) | SIGN) : static_cast<std::uint64_t>(o);
}
// Wraps around past the ends (NaNs of one sign to those of the other).
std::uint64_t step(std::uint64_t b, std::int64_t k) {
    return from_ordered(static_cast<std::int64_t>(static_cast<std::uint64_t>(ordered(b)) + static_cast<std::uint64_t>(k)));
}

// The double nearest an extended value.
std::uint64_t nearest(long double v) { return bits_of(static_cast<double>(v)); }

// A few units in the last place either way; now and then a few dozen.
std::uint64_t perturb(Rng& rng, std::uint64_t b) {
    switch (rng.below(8)) {
    case 0:
    case 1: return b;
    case 2: return step(b, rng.between(-40, 40));
    default: return step(b, rng.between(-4, 4));
    }
}

std::uint64_t with_random_sign(Rng& rng, std::uint64_t b) { return rng.coin() ? b ^ SIGN : b; }

constexpr std::uint64_t FUZZ_C = 0x3D71'9799'812D'FD69;      // 1.000000000001E-12
constexpr std::uint64_t ROUND_FUZZ = 0x3D71'9799'812D'EA11;  // nearest 1E-12
constexpr std::uint64_t ROUND_FUZZ_CAP = 0x3EB0'C6F7'A0B5'ED8D;
constexpr long double SNAP_FACTOR = 0x1.0000000000002p-49L;   // 2^-49 * (1 + 2^-51)
constexpr long double PASS_FACTOR = 0x1.0000000000002p-53L;   // 2^-53 * (1 + 2^-51)

// Zeros, subnormals, the ends of the range, infinities and NaNs.
std::uint64_t special(Rng& rng) {
    const std::uint64_t payload = fraction_field(rng.next());
    std::uint64_t b = 0;
    switch (rng.below(20)) {
    case 0: b = 0; break;                                                   // zero
    case 1: b = 1; break;                                                   // smallest subnormal
    case 2: b = 0x000F'FFFF'FFFF'FFFF; break;                               // largest subnormal
    case 3: b = payload == 0 ? 1 : payload; break;                          // any subnormal
    case 4: b = 0x0010'0000'0000'0000; break;                               // smallest normal
    case 5: b = 0x7FEF'FFFF'FFFF'FFFF; break;                               // largest double
    case 6: b = 0x7FF0'0000'0000'0000; break;                               // infinity
    case 7: b = 0x7FF8'0000'0000'0000; break;                               // quiet NaN
    case 8: b = 0x7FF8'0000'0000'0000 | payload; break;                     // quiet NaN, payload
    case 9: b = 0x7FF0'0000'0000'0000 | (payload & 0x0007'FFFF'FFFF'FFFF ? payload & 0x0007'FFFF'FFFF'FFFF : 1);
        break;                                                              // signalling NaN
    case 10: b = 0x7FF0'0000'0000'0001; break;
    case 11: b = 0x7FF0'0000'0000'0000 | payload | 1; break;                // any NaN
    case 12: b = 0x0004'0000'0000'0000 + rng.between(-3, 3); break;        // around 2^-1024
    case 13: b = 0x3FF0'0000'0000'0000; break;                              // 1
    case 14: b = 0x4340'0000'0000'0000 + rng.between(-2, 2); break;        // around 2^53
    case 15: b = 0x4330'0000'0000'0000 + rng.between(-2, 2); break;        // around 2^52
    case 16: b = 0x4300'0000'0000'0000 + rng.between(-2, 2); break;        // around 2^49
    case 17: b = 0x43E0'0000'0000'0000 + rng.between(-2, 2); break;        // around 2^63
    case 18: b = step(0x0010'0000'0000'0000, rng.between(-3, 3)); break;    // around 2^-1022
    default: b = step(0x7FEF'FFFF'FFFF'FFFF, -rng.between(0, 3)); break;   // near the largest double
    }
    return with_random_sign(rng, b);
}

// Any bit pattern.
std::uint64_t uniform_bits(Rng& rng) { return rng.next(); }

// A finite double, its exponent uniform over the whole range or, more often,
// over a moderate one.
std::uint64_t log_uniform(Rng& rng) {
    std::uint64_t exponent = rng.coin() ? rng.below(2047) : 1023 - 80 + rng.below(161);
    return with_random_sign(rng, (exponent << DOUBLE_FRACTION_BITS) | fraction_field(rng.next()));
}

// A nonnegative integer whose size is spread over all scales up to 2^64,
// small ones more often.
long double scaled_integer(Rng& rng) {
    unsigned e = rng.coin() ? static_cast<unsigned>(rng.below(15)) : static_cast<unsigned>(rng.below(65));
    if (e == 0) return 0;
    std::uint64_t top = std::uint64_t{1} << (e - 1);
    return static_cast<long double>(top + rng.below(top));
}

// Integers and halves at many scales, a few units in the last place away.
std::uint64_t near_integer(Rng& rng) {
    long double k = scaled_integer(rng);
    if (rng.coin()) k += 0.5L;
    return with_random_sign(rng, perturb(rng, nearest(k)));
}

// A relative offset of the tolerance: exactly it, or off by a little.
long double wobble(Rng& rng) {
    switch (rng.below(6)) {
    case 0: return 1;
    case 1: return 1 + static_cast<long double>(rng.between(-8, 8)) * 0x1p-52L;
    case 2: return 1 + (rng.unit() - 0.5) * 1e-6;
    case 3: return 1 + (rng.unit() - 0.5) * 1e-2;
    case 4: return rng.unit() * 2;
    default: return 1 + (rng.unit() - 0.5) * 1e-12;
    }
}

// Integers (mostly those below 8192, where the absolute tolerance can bite)
// moved by about the tolerance of the integer functions, or by twice it.
std::uint64_t near_absolute_tolerance(Rng& rng) {
    long double k = rng.one_in(4) ? scaled_integer(rng) : static_cast<long double>(rng.below(9000));
    long double tolerance = static_cast<long double>(double_of(FUZZ_C)) * (rng.one_in(4) ? 2 : 1);
    long double offset = tolerance * wobble(rng);
    long double v = rng.coin() ? k + offset : k - offset;
    return with_random_sign(rng, perturb(rng, nearest(v)));
}

// Decimal literals with one to six places, read as the nearest double.
std::uint64_t decimal_literal(Rng& rng, int max_integer_digits = 9) {
    int places = static_cast<int>(rng.between(1, 6));
    int integer_digits = rng.coin() ? static_cast<int>(rng.between(0, 3))
                                    : static_cast<int>(rng.between(0, max_integer_digits));
    std::uint64_t scale = 1;
    for (int i = 0; i < places + integer_digits; ++i) scale *= 10;
    std::uint64_t mantissa = rng.below(scale);
    char digits[40], text[48];
    std::snprintf(digits, sizeof digits, "%0*llu", places + 1, static_cast<unsigned long long>(mantissa));
    std::size_t length = std::strlen(digits);
    std::snprintf(text, sizeof text, "%s%.*s.%s", rng.coin() ? "-" : "", static_cast<int>(length - places), digits,
                  digits + length - places);
    return bits_of(std::strtod(text, nullptr));
}

// The decimal units, and their neighbours.
std::uint64_t listed_unit(Rng& rng) {
    static const double UNITS[] = {0.1, 0.01, 0.001, 0.05, 0.25, 0.5, 1, 5, 2.5, 1.1, 0.3, 0.07, 1E-5};
    std::size_t i = rng.below(sizeof UNITS / sizeof UNITS[0]);
    std::uint64_t u = bits_of(UNITS[i]);
    if (rng.coin()) return u;
    std::int64_t reach = UNITS[i] == 1E-5 ? 13 : 3;
    return step(u, rng.between(-reach, reach));
}

// A unit whose reciprocal lies at the edge of the tolerance around an
// integer m, at the tolerance itself or just inside or outside it.
std::uint64_t reciprocal_edge_unit(Rng& rng) {
    long double m = rng.coin() ? static_cast<long double>(rng.between(2, 100000)) : scaled_integer(rng) + 2;
    long double g = m * SNAP_FACTOR;
    if (g > 0.5L) g = 0.5L;
    long double r = rng.coin() ? m + g * wobble(rng) : m - g * wobble(rng);
    return perturb(rng, nearest(1 / r));
}

// Units of many kinds, in range or not.
std::uint64_t any_unit(Rng& rng) {
    switch (rng.below(14)) {
    case 0:
    case 1:
    case 2: return listed_unit(rng);
    case 3: return reciprocal_edge_unit(rng);
    case 4: {  // 10^k and d * 10^k
        int k = static_cast<int>(rng.between(-20, 20));
        long double u = std::pow(10.0L, k) * static_cast<long double>(rng.coin() ? 1 : rng.between(1, 99));
        return perturb(rng, nearest(u));
    }
    case 5: return nearest(static_cast<long double>(rng.between(1, 1000)));  // small integers
    case 6: return bits_of(std::ldexp(1.0, static_cast<int>(rng.between(-70, 70))));
    case 7: return bits_of(std::fabs(double_of(decimal_literal(rng, 3))));
    case 8: return log_uniform(rng) & ~SIGN;
    case 9: return log_uniform(rng);  // negative half the time
    case 10: return special(rng);
    case 11: return nearest(1 / scaled_integer(rng) + 0);
    case 12: return perturb(rng, step(0x0010'0000'0000'0000, rng.between(-2, 2)));
    default: return uniform_bits(rng);
    }
}

// A count of units, as the extended value that rounding to a unit works on:
// around halves at every scale, short of them by about the relative
// tolerance; and around 2^49 and 2^53.
long double interesting_count(Rng& rng) {
    switch (rng.below(4)) {
    case 0:
    case 1: {  // a half, minus about the tolerance
        long double q = scaled_integer(rng) + 0.5L;
        if (q > 0x1p53L) q = 0x1p40L + 0.5L;
        long double f = q * static_cast<long double>(double_of(ROUND_FUZZ));
        long double cap = static_cast<long double>(double_of(ROUND_FUZZ_CAP));
        if (f > cap) f = cap;
        switch (rng.below(4)) {
        case 0: return q;
        case 1: return q - f * wobble(rng);
        case 2: return q - q * SNAP_FACTOR * wobble(rng);
        default: return q + (rng.coin() ? 1 : -1) * f * wobble(rng);
        }
    }
    case 2: {  // around 2^49 and 2^53
        long double base = rng.coin() ? 0x1p49L : 0x1p53L;
        static const long double FRACTIONS[] = {0, 0.25L, 0.5L, 0.75L, 0.5L - 0x1p-12L, 0.5L + 0x1p-12L};
        long double fraction = rng.coin() ? FRACTIONS[rng.below(6)] : static_cast<long double>(rng.unit());
        return base + static_cast<long double>(rng.between(-3, 3)) + fraction;
    }
    default: {  // an integer, off by about the snap tolerance
        long double k = scaled_integer(rng);
        long double off = k * SNAP_FACTOR * wobble(rng);
        return rng.coin() ? k + off : k - off;
    }
    }
}

// Rounding to a unit: the value and, in y, the unit.
void round_operands(Rng& rng, Call& in) {
    in.y = any_unit(rng);
    const double unit = std::fabs(double_of(in.y));
    const bool unit_usable = std::isfinite(unit) && unit >= 0x1p-1022;
    switch (rng.below(11)) {
    case 0:
    case 1: {  // a count of interesting size times the unit
        long double u = in.arg_count == 1 || !unit_usable ? 1.0L : static_cast<long double>(unit);
        in.x = with_random_sign(rng, perturb(rng, nearest(interesting_count(rng) * u)));
        break;
    }
    case 2:
    case 3:  // decimal against decimal
        in.x = decimal_literal(rng);
        if (rng.coin()) in.y = listed_unit(rng);
        break;
    case 4:  // a unit at the edge of being too small for the value
        in.x = log_uniform(rng);
        in.y = perturb(rng, nearest(std::fabs(static_cast<long double>(double_of(in.x))) * PASS_FACTOR));
        break;
    case 5: in.x = near_integer(rng); break;
    case 6: in.x = log_uniform(rng); break;
    case 7:  // near the top of the range, integer units
        in.x = with_random_sign(rng, step(0x7FEF'FFFF'FFFF'FFFF, -static_cast<std::int64_t>(rng.below(1u << 20)) *
                                                                       static_cast<std::int64_t>(rng.below(1u << 30))));
        if (rng.coin()) in.y = bits_of(std::ldexp(static_cast<double>(rng.between(1, 9)), static_cast<int>(rng.between(1000, 1023))));
        break;
    case 8: in.x = rng.coin() ? special(rng) : uniform_bits(rng); break;
    case 9: in.x = near_absolute_tolerance(rng); break;
    default: {  // a multiple n * u at the edge of the double range (2^1024 - 2^970 and about)
        long double n = rng.coin() ? static_cast<long double>(rng.between(1, 16)) : scaled_integer(rng) + 1;
        long double top = 0x1p1024L - 0x1p970L * wobble(rng);
        in.y = perturb(rng, nearest(top / n));
        in.x = rng.coin() ? step(0x7FEF'FFFF'FFFF'FFFF, -rng.between(0, 3))
                          : perturb(rng, nearest(n * static_cast<long double>(double_of(in.y))));
        in.x = with_random_sign(rng, in.x);
        break;
    }
    }
}

// Remainder: the dividend and the divisor.
void mod_operands(Rng& rng, Call& in) {
    switch (rng.below(6)) {
    case 0: in.y = decimal_literal(rng, 4); break;
    case 1: in.y = nearest(static_cast<long double>(rng.between(-1000, 1000))); break;
    case 2: in.y = log_uniform(rng); break;
    case 3: in.y = rng.coin() ? special(rng) : uniform_bits(rng); break;
    case 4: in.y = listed_unit(rng); break;
    default: in.y = with_random_sign(rng, bits_of(std::ldexp(1.0, static_cast<int>(rng.between(-60, 60))))); break;
    }
    const long double y = static_cast<long double>(double_of(in.y));
    const bool finite = std::isfinite(y) && y != 0;
    switch (rng.below(8)) {
    case 0:
    case 1:
    case 2:
        if (finite) {  // near an integer quotient of any size
            long double t = scaled_integer(rng);
            if (rng.one_in(3)) t += static_cast<long double>(rng.unit());
            in.x = with_random_sign(rng, perturb(rng, nearest(t * y)));
            break;
        }
        [[fallthrough]];
    case 3:
        if (finite) {  // a very large quotient: the dividend's exponent far above the divisor's
            std::uint64_t exponent = exponent_field(in.y);
            std::uint64_t raised = exponent + rng.below(2047 - exponent);
            if (raised > 2046) raised = 2046;
            in.x = with_random_sign(rng, (raised << DOUBLE_FRACTION_BITS) | fraction_field(rng.next()));
            break;
        }
        [[fallthrough]];
    case 4:
        if (finite) {  // a very small quotient: the dividend's exponent far below the divisor's
            std::uint64_t exponent = exponent_field(in.y);
            std::uint64_t lowered = rng.below(exponent + 1);
            in.x = with_random_sign(rng, (lowered << DOUBLE_FRACTION_BITS) | fraction_field(rng.next()));
            break;
        }
        [[fallthrough]];
    case 5: in.x = decimal_literal(rng); break;
    case 6: in.x = log_uniform(rng); break;
    default: in.x = rng.coin() ? special(rng) : uniform_bits(rng); break;
    }
}

// Stored-length truncation: any value, lengths mostly around 3 to 8.
void trunc_len_operands(Rng& rng, Call& in) {
    switch (rng.below(5)) {
    case 0: in.x = uniform_bits(rng); break;
    case 1: in.x = special(rng); break;
    case 2: in.x = decimal_literal(rng); break;
    default: in.x = log_uniform(rng); break;
    }
    switch (rng.below(8)) {
    case 0: in.y = step(bits_of(3.0), rng.between(-3, 3)); break;
    case 1: in.y = step(bits_of(8.0), rng.between(-3, 3)); break;
    case 2: in.y = bits_of(static_cast<double>(rng.between(-10, 12))); break;
    case 3: in.y = bits_of(static_cast<double>(rng.between(2, 8)) + rng.unit()); break;
    case 4: in.y = with_random_sign(rng, bits_of(rng.unit() * 10)); break;
    case 5: in.y = special(rng); break;
    case 6: in.y = rng.coin() ? uniform_bits(rng) : log_uniform(rng); break;
    default: in.y = bits_of(static_cast<double>(rng.between(3, 8))); break;
    }
}

// Single-value slots.
std::uint64_t value_operand(Rng& rng, unsigned slot) {
    const bool integer_slot = slot >= 2 && slot <= 5;
    switch (rng.below(integer_slot ? 9 : 6)) {
    case 0: return uniform_bits(rng);
    case 1:
    case 2: return log_uniform(rng);
    case 3: return special(rng);
    case 4: return near_integer(rng);
    case 5: return decimal_literal(rng);
    case 6: return near_absolute_tolerance(rng);
    case 7: {  // about the tolerance around zero
        long double v = static_cast<long double>(double_of(FUZZ_C)) * wobble(rng);
        return with_random_sign(rng, perturb(rng, nearest(v)));
    }
    default: return near_integer(rng);
    }
}

std::int32_t argument_count(Rng& rng, unsigned slot) {
    switch (rng.below(slot == 8 ? 10 : 4)) {
    case 0: return 2;
    case 1: return static_cast<std::int32_t>(rng.next());
    case 2: return rng.coin() ? 0 : 3;
    case 3: return 1;
    case 4:
    case 5:
    case 6: return 1;
    default: return 2;
    }
}

std::uint8_t flags_byte(Rng& rng) {
    switch (rng.below(4)) {
    case 0: return 0;
    case 1: return 1;
    default: return static_cast<std::uint8_t>(rng.next());
    }
}

// Relative call counts of the slots: more for the functions with more paths.
constexpr unsigned SLOT_WEIGHTS[12] = {0, 1, 2, 2, 2, 2, 4, 1, 8, 1, 1, 2};

unsigned draw_slot(Rng& rng) {
    unsigned total = 0;
    for (unsigned w : SLOT_WEIGHTS) total += w;
    unsigned pick = static_cast<unsigned>(rng.below(total));
    for (unsigned slot = 1; slot <= 11; ++slot) {
        if (pick < SLOT_WEIGHTS[slot]) return slot;
        pick -= SLOT_WEIGHTS[slot];
    }
    return 11;
}

// --- Aimed at the direct forms' decision points --------------------------

// n + s * FUZZ_C (s = -2, -1, 1, 2) rounded, then a few units in the last
// place either way; and the edges below 1.
std::uint64_t integer_edge(Rng& rng) {
    const long double fuzz = static_cast<long double>(double_of(FUZZ_C));
    switch (rng.below(8)) {
    case 0: return with_random_sign(rng, step(FUZZ_C, rng.between(-4, 4)));
    case 1: return with_random_sign(rng, step(nearest(1 - fuzz), rng.between(-4, 4)));
    case 2: {  // 2^52, 2^53, and 1/2 and 1, where the forms' classes of exponents meet
        static const std::uint64_t EDGES[] = {0x4330'0000'0000'0000, 0x4340'0000'0000'0000, 0x3FE0'0000'0000'0000,
                                              0x3FF0'0000'0000'0000};
        return with_random_sign(rng, step(EDGES[rng.below(4)], rng.between(-4, 4)));
    }
    case 3: return with_random_sign(rng, step(0, rng.between(0, 3)));
    default: {
        long double n = rng.coin() ? static_cast<long double>(rng.below(1u << rng.between(1, 14))) : scaled_integer(rng);
        static const int SIDES[] = {-2, -1, 1, 2};
        long double v = n + SIDES[rng.below(4)] * fuzz;
        return with_random_sign(rng, step(nearest(v), rng.between(-4, 4)));
    }
    }
}

// The count's tolerance min(q * 1E-12, 1E-6).
long double count_tolerance(long double q) {
    long double f = q * static_cast<long double>(double_of(ROUND_FUZZ));
    long double cap = static_cast<long double>(double_of(ROUND_FUZZ_CAP));
    return f > cap ? cap : f;
}

// --- Remainders whose 64-bit quotient carries ------------------------------

// The inverse of an odd n modulo 2^64.
std::uint64_t odd_inverse(std::uint64_t n) {
    std::uint64_t v = n;  // correct to 3 bits
    for (int i = 0; i < 5; ++i) v *= 2 - n * v;
    return v;
}

int bit_length(std::uint64_t n) { return n == 0 ? 0 : 64 - __builtin_clzll(n); }

}  // namespace

std::uint64_t integer_decision_operand(Rng& rng) { return integer_edge(rng); }

void round_decision_operands(Rng& rng, Call& in) {
    static const double UNITS[] = {0.01, 0.05, 0.1, 0.25, 0.5, 0.001, 1, 5, 1000, 0.02, 10, 100, 0.3, 2.5, 0.07, 3E-5};
    in.arg_count = rng.one_in(6) ? 1 : 2;
    switch (rng.below(4)) {
    case 0: in.y = listed_unit(rng); break;
    case 1: in.y = reciprocal_edge_unit(rng); break;
    default: in.y = bits_of(UNITS[rng.below(sizeof UNITS / sizeof UNITS[0])]); break;
    }
    const long double u = in.arg_count == 1 ? 1.0L : static_cast<long double>(double_of(in.y));
    long double q;
    switch (rng.below(12)) {
    case 0: case 1: case 2: {  // the count at a half less its tolerance: t = q + 1/2 + f an integer
        q = scaled_integer(rng);
        if (q > 0x1p49L) q = std::ldexp(q, -16);
        q += 0.5L;
        q -= count_tolerance(q);
        break;
    }
    case 3: q = scaled_integer(rng); if (q > 0x1p53L) q = std::ldexp(q, -12); break;  // integers
    case 4: {  // near 2^48, 2^49, 2^53
        static const long double BASES[] = {0x1p48L, 0x1p49L, 0x1p53L, 0x1p52L, 0x1p53L - 16, 0x1p50L, 0x1p51L};
        q = BASES[rng.below(7)] + static_cast<long double>(rng.between(-4, 4)) + (rng.coin() ? 0.5L : 0.0L);
        break;
    }
    case 8: {  // the decimal clean-up's test: a unit whose multiple n * u * 10000 lies within about its tolerance of an integer
        static const double BASE_UNITS[] = {0.3, 2.5, 0.07, 1.5, 0.15, 12.34, 0.0003, 7.25};
        const int e = static_cast<int>(rng.below(53));
        const long double n = rng.coin() ? static_cast<long double>(rng.between(1, 100000))
                                         : std::floor(std::ldexp(1 + rng.unit(), e));
        const long double u0 = rng.coin() ? BASE_UNITS[rng.below(8)] : std::fabs(double_of(decimal_literal(rng, 3))) + 0.001L;
        const long double w = std::round(n * u0 * 10000);
        long double h = w * SNAP_FACTOR;
        if (h > 0.5L) h = 0.5L;
        const long double target = w + (rng.coin() ? h : -h) * wobble(rng) + (rng.one_in(8) ? 0.5L : 0.0L);
        in.arg_count = 2;
        in.y = perturb(rng, nearest(target / (10000 * n)));
        in.x = with_random_sign(rng, step(nearest(n * static_cast<long double>(double_of(in.y))), rng.between(-2, 2)));
        return;
    }
    case 10: {
        // A quotient from 2^48 on exactly k / (2 mu) from a half: a / u = J + 1/2 -+ k / (2 mu), with
        // (2J + 1) mu -+ k = ma 2^53 (mu odd, chosen for J and k), x = ma 2^e and u = mu 2^(e - 52):
        // within the count's tolerance of the half (k below 2^34: 1E-6 is about 2^33 / 2^53), around the
        // tolerance's end at 2^49 and above it, where the model rounds half up without one.
        static const std::uint64_t SPECIAL[] = {(std::uint64_t{1} << 49) - 1, std::uint64_t{1} << 49, (std::uint64_t{1} << 49) + 1};
        const std::uint64_t j = rng.coin() ? SPECIAL[rng.below(3)] : (std::uint64_t{1} << 48) + (rng.next() >> 12) % (std::uint64_t{3} << 50);
        const std::uint64_t odd = 2 * j + 1;
        for (;;) {
            const std::uint64_t k = (((std::uint64_t{1} << rng.below(35)) | (rng.next() >> 30)) & ((std::uint64_t{1} << 34) - 1)) | 1;
            const bool below = rng.coin();
            const std::uint64_t mask = (std::uint64_t{1} << 53) - 1;
            const std::uint64_t mu = ((below ? k : 0 - k) * odd_inverse(odd)) & mask;
            if (mu < (std::uint64_t{1} << 52)) continue;
            const unsigned __int128 product = static_cast<unsigned __int128>(odd) * mu;
            const unsigned __int128 top = below ? product - k : product + k;
            if ((static_cast<std::uint64_t>(top) & mask) != 0) continue;
            const std::uint64_t ma = static_cast<std::uint64_t>(top >> 53);
            const int e = static_cast<int>(rng.between(-8, 8));
            in.arg_count = 2;
            in.y = bits_of(std::ldexp(static_cast<double>(mu), e - 52));
            in.x = with_random_sign(rng, bits_of(std::ldexp(static_cast<double>(ma), e)));
            return;
        }
    }
    case 9: {  // a multiple n / m from 2^48 on at the integer snap's reach: n = J m + r, |r| about n * 2^-49
        static const double DIVIDED[] = {0.01, 0.05, 0.1, 0.25, 0.5, 0.001, 0.02};
        static const int M[] = {100, 20, 10, 4, 2, 1000, 50};
        const unsigned which = rng.below(7);
        const long double m = M[which];
        const long double n0 = std::floor(std::ldexp(1 + rng.unit(), static_cast<int>(rng.between(48, 52))));
        const long double j = std::floor(n0 / m);
        const long double reach = std::round(j * m * 0x1p-49L * wobble(rng)) + static_cast<long double>(rng.between(-1, 1));
        const long double n = j * m + (rng.coin() ? reach : -reach);
        in.arg_count = 2;
        in.y = bits_of(DIVIDED[which]);
        in.x = with_random_sign(rng, step(nearest(n / m), rng.between(-2, 2)));
        return;
    }
    case 5: {  // 0.01 at large magnitudes: the integer snap's reach
        in.y = bits_of(0.01);
        in.arg_count = 2;
        q = (static_cast<long double>(rng.between(1, 90)) * 1E14L) + static_cast<long double>(rng.between(-3, 3));
        return (void)(in.x = with_random_sign(rng, step(nearest(q / 100), rng.between(-4, 4))));
    }
    default: {  // a decimal with a few places
        in.x = decimal_literal(rng, 12);
        return;
    }
    }
    in.x = with_random_sign(rng, step(nearest(q * u), rng.between(-4, 4)));
}

std::uint64_t half_count_operand(Rng& rng, std::uint64_t unit) {
    // x with x / u = J + 1/2 -+ k / (2 mu) for the unit u = mu 2^(e - 52), mu odd: (2J + 1) mu -+ k is
    // ma 2^53 when 2J + 1 is -+k / mu modulo 2^53 (J then spread over [0, 2^52), 15 in 16 from 2^48 up).
    const std::uint64_t mu = fraction_field(unit) | INTEGER_BIT;
    const int e = static_cast<int>((unit >> 52) & 0x7FF) - 1023;
    const std::uint64_t mask = (std::uint64_t{1} << 53) - 1;
    for (;;) {
        const std::uint64_t k = (((std::uint64_t{1} << rng.below(35)) | (rng.next() >> 30)) & ((std::uint64_t{1} << 34) - 1)) | 1;
        const bool below = rng.coin();
        const std::uint64_t odd = ((below ? k : 0 - k) * odd_inverse(mu)) & mask;
        if (odd >= (std::uint64_t{1} << 52)) continue;  // ma below 2^53
        const unsigned __int128 product = static_cast<unsigned __int128>(odd) * mu;
        const unsigned __int128 top = below ? product - k : product + k;
        const std::uint64_t ma = static_cast<std::uint64_t>(top >> 53);
        return with_random_sign(rng, bits_of(std::ldexp(static_cast<double>(ma), e)));
    }
}

void mod_decision_operands(Rng& rng, Call& in) {
    switch (rng.below(5)) {
    case 0: case 1: {
        // x / y = (N + 1) - r / mb with N + 1 odd of L bits and r about
        // mb * 2^(L - 65), where the quotient's rounding to 64 bits reaches
        // N + 1: mb is chosen so that (N + 1) * mb - r is a multiple of the
        // power of two that makes it a significand.
        for (;;) {
            const int length = static_cast<int>(rng.between(10, 52));
            const std::uint64_t next_integer = (((std::uint64_t{1} << (length - 1)) | rng.next()) & ((std::uint64_t{1} << length) - 1)) | 1;
            std::uint64_t mb = INTEGER_BIT | fraction_field(rng.next());
            const unsigned __int128 product = static_cast<unsigned __int128>(next_integer) * mb;
            const std::uint64_t high = static_cast<std::uint64_t>(product >> 64);
            const int shift = (high != 0 ? 64 + bit_length(high) : bit_length(static_cast<std::uint64_t>(product))) - 53;
            if (shift <= 0 || shift > 52) continue;
            const long double edge = std::ldexp(static_cast<long double>(mb), length - 65);
            long double want = rng.coin() ? edge + static_cast<long double>(rng.between(-3, 3)) : edge * 2 * static_cast<long double>(rng.unit());
            std::uint64_t r = want < 1 ? 1 : static_cast<std::uint64_t>(want);
            const std::uint64_t low = (std::uint64_t{1} << shift) - 1;
            mb = (mb & ~low) | ((r * odd_inverse(next_integer)) & low);
            const unsigned __int128 p = static_cast<unsigned __int128>(next_integer) * mb - r;
            if ((static_cast<std::uint64_t>(p) & low) != 0) continue;
            const unsigned __int128 ma = p >> shift;
            if (ma < INTEGER_BIT || ma >= 2 * INTEGER_BIT) continue;
            const int eb = static_cast<int>(rng.between(-60, 60));
            in.y = with_random_sign(rng, bits_of(std::ldexp(static_cast<double>(mb), eb - 52)));
            in.x = with_random_sign(rng, bits_of(std::ldexp(static_cast<double>(static_cast<std::uint64_t>(ma)), eb - 52 + shift)));
            return;
        }
    }
    case 2: {  // quotients near 2^11 and 2^62, and integers
        static const int POWERS[] = {10, 11, 12, 61, 62, 63, 64};
        in.y = rng.coin() ? decimal_literal(rng, 3) : log_uniform(rng);
        long double t = std::ldexp(1.0L, POWERS[rng.below(7)]) + static_cast<long double>(rng.between(-3, 3));
        in.x = with_random_sign(rng, step(nearest(t * static_cast<long double>(double_of(in.y))), rng.between(-4, 4)));
        return;
    }
    case 3: {  // remainders that come closest to 2^53: a divisor's significand near 2^53, quotients near 2^60
        const std::uint64_t mb = 2 * INTEGER_BIT - 1 - rng.below(1u << 20);
        const int eb = static_cast<int>(rng.between(-60, 60));
        in.y = with_random_sign(rng, bits_of(std::ldexp(static_cast<double>(mb), eb - 52)));
        const std::uint64_t ma = INTEGER_BIT | fraction_field(rng.next());
        in.x = with_random_sign(rng, bits_of(std::ldexp(static_cast<double>(ma), eb - 52 + static_cast<int>(rng.between(58, 62)))));
        return;
    }
    default: {  // exact multiples and decimals against decimals
        in.y = rng.coin() ? decimal_literal(rng, 3) : nearest(static_cast<long double>(rng.between(-1000, 1000)));
        in.x = rng.coin() ? decimal_literal(rng, 8)
                          : nearest(static_cast<long double>(rng.between(-100000, 100000)) * static_cast<long double>(double_of(in.y)));
        return;
    }
    }
}

// --- Aimed at the column forms' lanes ---------------------------------------

std::uint64_t unit_column_operand(Rng& rng, std::uint64_t unit) {
    const long double u = unit == 0 ? 1.0L : static_cast<long double>(double_of(unit));
    long double q = 0;
    switch (rng.below(16)) {
    case 0: case 1: case 2: case 3: case 4: {
        // A half less the count's tolerance, or an integer, moved by a few of
        // the lanes' margins (q 2^-60 + 2^-45) either way: the count's
        // fraction lies on either side of the lanes' doubt.
        q = scaled_integer(rng);
        if (q > 0x1p52L) q = std::ldexp(q, -static_cast<int>(rng.between(12, 20)));
        if (rng.below(3) != 0) {
            q += 0.5L;
            q -= count_tolerance(q);
        }
        const long double margin = q * 0x1p-60L + 0x1p-45L;
        q += static_cast<long double>(rng.between(-6, 6)) * margin * (rng.coin() ? 1.0L : static_cast<long double>(rng.unit()));
        return with_random_sign(rng, step(nearest(q * u), rng.one_in(4) ? rng.between(-1, 1) : 0));
    }
    case 5: {  // counts near 2^48, 2^49, 2^53 (the lanes' last count, the pass test of a tiny unit), 2^54
        static const long double BASES[] = {0x1p48L, 0x1p49L, 0x1p52L, 0x1p53L, 0x1p53L - 64, 0x1p53L - 48, 0x1p54L};
        static const long double FRACTIONS[] = {0, 0.25L, 0.5L, 0.75L};
        q = BASES[rng.below(7)] + static_cast<long double>(rng.between(-6, 6)) + FRACTIONS[rng.below(4)];
        return with_random_sign(rng, step(nearest(q * u), rng.between(-3, 3)));
    }
    case 6: {  // a multiple n / m from 2^48 on at the integer snap's reach (a unit near 1/m)
        const long double m = std::round(1 / u);
        if (u < 1 && m >= 2 && std::fabs(1 / u - m) <= m * 0x1p-40L) {
            const long double n0 = std::floor(std::ldexp(1 + rng.unit(), static_cast<int>(rng.between(47, 52))));
            const long double j = std::floor(n0 / m);
            const long double reach = std::round(j * m * 0x1p-49L * wobble(rng)) + static_cast<long double>(rng.between(-1, 1));
            const long double n = j * m + (rng.coin() ? reach : -reach);
            return with_random_sign(rng, step(nearest(n * u), rng.between(-2, 2)));
        }
        return with_random_sign(rng, step(nearest(scaled_integer(rng) * u), rng.between(-2, 2)));
    }
    case 7: {  // multiples at every scale, so that n u 10000 falls anywhere about an integer and a half
        const long double n = std::floor(std::ldexp(1 + rng.unit(), static_cast<int>(rng.below(53))));
        return with_random_sign(rng, step(nearest((n + (rng.one_in(4) ? 0.5L : 0.0L)) * u), rng.between(-2, 2)));
    }
    case 8: return decimal_literal(rng, 12);
    case 9:  // integer counts a few units in the last place away
        return with_random_sign(rng, step(nearest(scaled_integer(rng) * u), rng.between(-4, 4)));
    case 10:
        if (unit != 0 && (unit & 1) != 0) return half_count_operand(rng, unit);
        return with_random_sign(rng, perturb(rng, nearest(interesting_count(rng) * u)));
    case 11: return with_random_sign(rng, perturb(rng, nearest(interesting_count(rng) * u)));
    default: {  // the differential runner's mix
        Call in;
        round_operands(rng, in);
        return in.x;
    }
    }
}

std::uint64_t tiny_unit(Rng& rng) {
    switch (rng.below(4)) {
    case 0: return step(0x0010'0000'0000'0000, rng.between(0, 3));
    case 1: return perturb(rng, nearest(std::pow(10.0L, -static_cast<long double>(rng.between(5, 307)))));
    case 2: return bits_of(std::ldexp(1 + rng.unit(), -static_cast<int>(rng.between(20, 1022))));
    default: return bits_of(std::ldexp(1.0, -static_cast<int>(rng.between(1, 1022))));
    }
}

std::uint64_t reciprocal_edge(Rng& rng) {
    const long double m = rng.below(4) != 0 ? static_cast<long double>(rng.between(2, 1024))
                                            : static_cast<long double>(rng.between(1025, 100000));
    long double g = m * SNAP_FACTOR;
    const long double r = rng.coin() ? m + g * wobble(rng) : m - g * wobble(rng);
    return perturb(rng, nearest(1 / r));
}

std::uint64_t clean_up_edge_unit(Rng& rng) {
    static const long double DECIMALS[] = {0.3L, 2.5L, 0.07L, 12.34L, 1.5L, 0.15L, 7.25L, 0.0003L, 0.7L, 3.3L};
    const long double d = rng.below(4) != 0 ? DECIMALS[rng.below(10)]
                                            : std::fabs(static_cast<long double>(double_of(decimal_literal(rng, 3)))) + 0.001L;
    const long double side = rng.coin() ? 1 : -1;
    return step(nearest(d * (1 + side * 0x1p-49L * wobble(rng))), rng.between(-3, 3));
}

std::uint64_t sqrt_midpoint_operand(Rng& rng) {
    if (rng.one_in(3)) {  // squares of short doubles (exact roots, powers of two among them), a few units away
        const std::uint64_t s = rng.one_in(4) ? 1 : (rng.next() >> 38) | (std::uint64_t{1} << 25);
        const double root = std::ldexp(static_cast<double>(s), static_cast<int>(rng.between(-500, 480)));
        return step(bits_of(root * root), rng.between(-3, 3));
    }
    for (;;) {
        const int b = rng.coin() ? 55 : 54;
        const std::uint64_t modulus = std::uint64_t{1} << b;
        const bool below = rng.coin();  // c^2 = X 2^b + r, or X 2^b - r
        const std::uint64_t t = rng.next() >> (64 - static_cast<int>(rng.between(1, 43)));
        const std::uint64_t r = 8 * t + (below ? 1 : 7);
        const std::uint64_t residue = below ? r : modulus - r;  // 1 modulo 8
        std::uint64_t y = 1;
        for (int i = 3; i < b; ++i)
            if (((y * y - residue) >> i) & 1) y += std::uint64_t{1} << (i - 1);
        const std::uint64_t roots[] = {y & (modulus - 1), (modulus - y) & (modulus - 1), (y + modulus / 2) & (modulus - 1),
                                       (modulus - y + modulus / 2) & (modulus - 1)};
        const std::uint64_t c = roots[rng.below(4)];
        if (c < (std::uint64_t{1} << 53) || c >= (std::uint64_t{1} << 54)) continue;
        const unsigned __int128 square = static_cast<unsigned __int128>(c) * c;
        const unsigned __int128 top = below ? square - r : square + r;
        const std::uint64_t x = static_cast<std::uint64_t>(top >> b);
        if (x >= (std::uint64_t{1} << 53)) continue;
        return bits_of(std::ldexp(static_cast<double>(x), b + 2 * static_cast<int>(rng.between(-560, 450))));
    }
}

std::uint64_t step_ulps(std::uint64_t bits, std::int64_t k) { return step(bits, k); }

std::uint64_t special_value(Rng& rng) { return special(rng); }

Rng::Rng(std::uint64_t seed) {
    SplitMix64 words{seed};
    for (std::uint64_t& word : s_) word = words.next();
}

std::uint64_t Rng::next() {
    auto rotl = [](std::uint64_t v, int k) { return (v << k) | (v >> (64 - k)); };
    const std::uint64_t result = rotl(s_[1] * 5, 7) * 9;
    const std::uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = rotl(s_[3], 45);
    return result;
}

Call generate(std::uint64_t seed, std::uint64_t index, unsigned slot) {
    SplitMix64 mix{seed * 0x9E37'79B9'7F4A'7C15 ^ index};
    Rng rng(mix.next() ^ index);
    Call in;
    in.slot = slot == 0 ? draw_slot(rng) : slot;
    in.arg_count = argument_count(rng, in.slot);
    in.flags = flags_byte(rng);
    switch (in.slot) {
    case 6:
        if (rng.one_in(4)) {
            mod_decision_operands(rng, in);
        } else {
            mod_operands(rng, in);
        }
        break;
    case 8:
        if (rng.one_in(4)) {
            const std::int32_t count = in.arg_count;
            round_decision_operands(rng, in);
            if (count != 1 && count != 2) in.arg_count = count;  // keep the odd counts' share
        } else {
            round_operands(rng, in);
        }
        break;
    case 11: trunc_len_operands(rng, in); break;
    case 7: case 10:
        in.x = !rng.one_in(4)       ? value_operand(rng, in.slot)
               : in.slot == 7       ? recip_decision_operand(rng)
                                    : sqrt_decision_operand(rng);
        in.y = rng.next();
        break;
    case 2: case 3: case 4: case 5:
        in.x = rng.one_in(4) ? integer_decision_operand(rng) : value_operand(rng, in.slot);
        in.y = rng.next();
        break;
    default:
        in.x = value_operand(rng, in.slot);
        in.y = rng.next();
        break;
    }
    return in;
}

// The square roots' and reciprocals' decision operands (generators.h).
namespace {

// A root of d modulo 2^k (d = 1 mod 8): r^2 = d (mod 2^(i+1)) from
// r^2 = d (mod 2^i) by adding 2^(i-1) where needed.
std::uint64_t root_modulo(std::uint64_t d, int k) {
    using u128 = unsigned __int128;
    std::uint64_t r = 1;
    for (int i = 3; i < k; ++i) {
        const u128 mask = (u128{1} << (i + 1)) - 1;
        if (((u128{r} * r - d) & mask) != 0) r += std::uint64_t{1} << (i - 1);
    }
    return r;
}

}  // namespace

std::uint64_t sqrt_decision_operand(Rng& rng) {
    using u128 = unsigned __int128;
    for (;;) {
        // d up to 2^48 either way: roots from 2^-60 of the double's last
        // place below or above the midpoint out to some 2^-8.
        const int size = static_cast<int>(rng.between(0, 48));
        std::uint64_t magnitude = size == 0 ? 0 : (std::uint64_t{1} << (size - 1)) | ((rng.next() >> 1) >> (64 - size));
        const bool negative = rng.coin();
        magnitude = negative ? ((magnitude + 7) & ~std::uint64_t{7}) - 1 : (magnitude & ~std::uint64_t{7}) | 1;  // d = 1 mod 8
        const std::uint64_t d = negative ? 0 - magnitude : magnitude;
        const int k = rng.coin() ? 55 : 54;
        const std::uint64_t modulus_mask = (std::uint64_t{1} << k) - 1;
        const std::uint64_t r = root_modulo(d & modulus_mask, k);
        const std::uint64_t half = std::uint64_t{1} << (k - 1);
        const std::uint64_t roots[4] = {r, (0 - r) & modulus_mask, (r + half) & modulus_mask, (half - r) & modulus_mask};
        const std::uint64_t c = roots[rng.below(4)];
        if (c < (std::uint64_t{1} << 53) || c >= (std::uint64_t{1} << 54)) continue;
        const u128 square = u128{c} * c - static_cast<u128>(static_cast<__int128>(static_cast<std::int64_t>(d)));
        const std::uint64_t m = static_cast<std::uint64_t>(square >> k);
        if ((static_cast<std::uint64_t>(square) & modulus_mask) != 0 || m < INTEGER_BIT || m >= 2 * INTEGER_BIT) continue;
        // x = m * 2^(k - 108 + 2j): sqrt(x) = sqrt(c^2 - d) * 2^(j - 54).
        const int j = static_cast<int>(rng.between(-480, 480));
        const int field = k - 108 + 2 * j - 52 + 1075;
        if (field < 1 || field > 2046) continue;
        return (static_cast<std::uint64_t>(field) << 52) | (m & FRACTION_MASK);
    }
}

std::uint64_t recip_decision_operand(Rng& rng) {
    using u128 = unsigned __int128;
    for (;;) {
        const std::uint64_t m = INTEGER_BIT | fraction_field(rng.next());
        const std::uint64_t low = static_cast<std::uint64_t>((u128{1} << 116) / m) & 0x7FF;
        if (low < 0x400 - 16 || low > 0x400 + 16) continue;
        const std::uint64_t field = static_cast<std::uint64_t>(rng.between(1, 2044));
        return with_random_sign(rng, (field << 52) | (m & FRACTION_MASK));
    }
}

}  // namespace kav::diff
