// The arithmetic model in software (see numeric/model.h, which includes this
// file when the build chooses the soft model).
//
// An ext is the x87's extended format taken apart: a sign, a 64-bit
// significand with its integer bit explicit, and an exponent, each in an
// integer of its own. Every operation is integer arithmetic on 64-bit words
// (and unsigned __int128, the compiler's pair of them); there is no
// floating-point instruction anywhere, so no rounding mode, precision
// control, flush-to-zero or exception mask of the processor can reach the
// results, and nothing here reads or writes the x87 control word, MXCSR or,
// on aarch64, FPCR and FPSR. The results are those of the x87 with 64-bit
// precision and rounding to nearest, ties to even, bit for bit.
//
// Range. The exponent is an integer of its own, and the format covers every
// magnitude from 2^-(2^29) to 2^(2^29), far beyond both the x87's own
// (2^-16382 to 2^16383, subnormals aside) and the numeric functions' (about
// 2^-2140 to 2^2100: see model.h). Within that range an operation is exactly
// the x87's, so nothing here checks for overflow or underflow of ext. A
// store to a double does round to the double range: subnormal results at
// their own precision, results from 2^1024 up to infinity.
//
// Speed. Everything on the common ways is inline; the rare ends of loads
// and stores are out of line. The functions meet mixed operands, so a
// choice that goes either way on them (a zero result, a value below 1, a
// remainder's product that is zero or not) is a mask and not a branch,
// since a mispredicted branch costs more than the few extra instructions.
// The branches that remain are predictable: which way a sum goes (its
// operands' exponents mostly stand in the same relation call after call),
// zero and subnormal operands, subnormal and overflowing stores, values of
// 2^63 and more in the rounding step, the corrections of a division step
// on processors without a 128-by-64-bit divide.
#pragma once

#include <bit>
#include <cstdint>
#include <type_traits>

#include "numeric/double_bits.h"
#include "numeric/arch/wide_divide.h"

// Everything that depends on the model lives in this namespace (see model.h).
#define KAV_MODEL_NAMESPACE soft_model

namespace kav::inline KAV_MODEL_NAMESPACE::model {

// Whether a function of one value takes its direct form first (numeric/composed.h): yes. The direct
// forms give this model's results wherever they decide, at a fraction of its cost, and like it they
// touch no floating-point state.
inline constexpr bool DIRECT_FORMS_FIRST = true;

namespace soft {

using u64 = std::uint64_t;
using u128 = unsigned __int128;
using i128 = __int128;

// Exponents and signs take a whole register each: packed into one word
// they would be taken apart again at every use.
using exponent_t = std::int64_t;
using sign_t = std::uint64_t;  // 0 or 1

// The exponent of a zero: below every exponent a nonzero value can have, so
// that a zero lines up beneath any other operand and compares as the least
// magnitude; and 2^30 below -1022, the exponent that double_bits puts in
// the field 0, so that a zero's field shifted into place leaves no bit in a
// word.
inline constexpr exponent_t ZERO_EXPONENT = -(exponent_t{1} << 30) - (DOUBLE_EXPONENT_BIAS - 1);
static_assert((static_cast<std::uint64_t>(ZERO_EXPONENT + DOUBLE_EXPONENT_BIAS - 1) << DOUBLE_FRACTION_BITS) == 0);

inline constexpr u64 TOP_BIT = u64{1} << 63;
inline constexpr u64 ALL_ONES = ~u64{0};

[[gnu::always_inline]] constexpr u64 high(u128 v) { return static_cast<u64>(v >> 64); }
[[gnu::always_inline]] constexpr u64 low(u128 v) { return static_cast<u64>(v); }
[[gnu::always_inline]] constexpr u128 join(u64 hi, u64 lo) { return static_cast<u128>(hi) << 64 | lo; }

// c ? a : b by a mask, for choices on the data that come out either way
// about as often (a zero result among others, a value below 1 among larger
// ones): a compiler is apt to make a conditional expression a branch, and
// such a branch is mispredicted often.
template <class T>
[[gnu::always_inline]] constexpr T select(bool c, T a, T b) {
    using U = std::make_unsigned_t<T>;
    return static_cast<T>(static_cast<U>(b) ^ ((static_cast<U>(a) ^ static_cast<U>(b)) & (U{0} - c)));
}

// The count of leading zero bits of v != 0 (for v == 0, some number).
[[gnu::always_inline]] constexpr int leading_zeros(u64 v) { return std::countl_zero(v | 1); }
[[gnu::always_inline]] constexpr int leading_zeros(u128 v) {
    const int in_high = leading_zeros(high(v)), in_low = 64 + leading_zeros(low(v));
    return high(v) != 0 ? in_high : in_low;
}

// 1 when a significand with the rounded-off bits `rest` (the first of them
// its top bit) rounds up to nearest, ties to even: when rest is more than
// half, or exactly half and the kept part odd.
// Said as the carry out of rest + (half - 1 + the kept part's last bit), so
// that a processor adds it in with the carry flag.
[[gnu::always_inline]] constexpr u64 round_up(u64 kept, u64 rest) {
    u64 ignored = 0;
    return __builtin_add_overflow(rest, (TOP_BIT - 1) + (kept & 1), &ignored);
}

// floor(sqrt(v)) for v >= 2^62. Newton's step x -> (x + v / x) / 2 in
// integers never goes below the root's floor and, from above, at least
// squares the relative error; from the tangent of the root at 2^62, an
// upper bound at most 25% high, four steps come within one of it.
[[gnu::always_inline]] constexpr u64 root_of_high_word(u64 v) {
    u64 x = (u64{1} << 30) + (v >> 32) + 1;
    for (int step = 0; step < 4; ++step) x = (x + v / x) >> 1;
    return x - (static_cast<u128>(x) * x > v);  // x may be 2^32, whose square a word does not hold
}

}  // namespace soft

class ext {
public:
    // value = (-1)^negative * significand * 2^(exponent - 63); the
    // significand's top bit is set, or it is 0 and the exponent ZERO_EXPONENT.
    std::uint64_t significand = 0;
    soft::exponent_t exponent = soft::ZERO_EXPONENT;
    soft::sign_t negative = 0;

    constexpr ext() = default;

    // Every int and every double is an ext exactly.
    [[gnu::always_inline]] constexpr ext(int n) {
        const std::uint64_t m = n < 0 ? 0 - static_cast<std::uint64_t>(static_cast<std::int64_t>(n))
                                      : static_cast<std::uint64_t>(n);
        negative = n < 0;
        if (m != 0) {
            const int shift = std::countl_zero(m);
            significand = m << shift;
            exponent = 63 - shift;
        }
    }
    [[gnu::always_inline]] constexpr ext(double d);

    [[gnu::always_inline]] static constexpr ext from_parts(soft::sign_t negative, soft::exponent_t exponent,
                                                           std::uint64_t significand) {
        return from_parts(negative, exponent, significand, significand == 0);
    }
    // The same, when whether the value is zero is known apart from its
    // significand (earlier than the significand itself, off the longest
    // chain of the operation).
    [[gnu::always_inline]] static constexpr ext from_parts(soft::sign_t negative, soft::exponent_t exponent,
                                                           std::uint64_t significand, bool zero) {
        ext v;
        v.negative = negative;
        v.exponent = soft::select(zero, soft::ZERO_EXPONENT, exponent);
        v.significand = significand;
        return v;
    }

    constexpr bool is_zero() const { return significand == 0; }

    [[gnu::always_inline]] friend constexpr ext operator-(ext v) {
        v.negative ^= 1;
        return v;
    }
    friend constexpr ext operator+(ext a, ext b);
    [[gnu::always_inline]] friend constexpr ext operator-(ext a, ext b) { return a + -b; }
    friend constexpr ext operator*(ext a, ext b);
    friend constexpr ext operator/(ext a, ext b);
    [[gnu::always_inline]] constexpr ext& operator+=(ext b) { return *this = *this + b; }
    [[gnu::always_inline]] constexpr ext& operator-=(ext b) { return *this = *this - b; }
    [[gnu::always_inline]] constexpr ext& operator*=(ext b) { return *this = *this * b; }
    [[gnu::always_inline]] constexpr ext& operator/=(ext b) { return *this = *this / b; }

    // A key that orders like the magnitudes: the exponent (from that of a
    // zero up) above the significand. A zero's key is 0.
    [[gnu::always_inline]] constexpr soft::u128 magnitude_key() const {
        return soft::join(static_cast<soft::u64>(exponent - soft::ZERO_EXPONENT), significand);
    }
    // a < b by magnitudes and signs: against a positive constant (the
    // functions' tolerances and limits) it comes down to one comparison of
    // magnitudes and a sign.
    [[gnu::always_inline]] static constexpr bool less(ext a, ext b) {
        if (a.negative == b.negative) return a.negative ? b.magnitude_key() < a.magnitude_key() : a.magnitude_key() < b.magnitude_key();
        return a.negative && (a.significand | b.significand) != 0;  // -0 < +0 is false
    }
    [[gnu::always_inline]] friend constexpr bool operator==(ext a, ext b) {
        return a.magnitude_key() == b.magnitude_key() && (a.negative == b.negative || a.significand == 0);
    }
    [[gnu::always_inline]] friend constexpr bool operator<(ext a, ext b) { return less(a, b); }
    [[gnu::always_inline]] friend constexpr bool operator>(ext a, ext b) { return less(b, a); }
    [[gnu::always_inline]] friend constexpr bool operator<=(ext a, ext b) { return !less(b, a); }
    [[gnu::always_inline]] friend constexpr bool operator>=(ext a, ext b) { return !less(a, b); }
};

namespace soft {

// (-1)^negative * (hi:lo) * 2^(top - 127), hi's top bit set (or hi:lo zero,
// as `zero` says, and top anything), rounded to a 64-bit significand.
[[gnu::always_inline]] constexpr ext round_pack(sign_t negative, exponent_t top, u64 hi, u64 lo, bool zero) {
    const u64 up = round_up(hi, lo);
    const u64 significand = hi + up;
    const bool carried = significand < up;  // all ones rounded up to 2^64
    return ext::from_parts(negative, top + carried, significand | (u64{carried} << 63), zero);
}

}  // namespace soft

namespace soft {

// A zero or a subnormal double: the fraction normalized.
[[gnu::noinline, gnu::cold]] constexpr ext load_zero_or_subnormal(std::uint64_t bits) {
    if (fraction_field(bits) == 0) return ext::from_parts(sign_bit(bits), ZERO_EXPONENT, 0, true);
    const int shift = std::countl_zero(fraction_field(bits));
    return ext::from_parts(sign_bit(bits), -1011 - shift, fraction_field(bits) << shift, false);
}

}  // namespace soft

// A normal double: its fraction below the integer bit. Zeros and
// subnormals take a branch of their own, out of line: the functions'
// operands are nearly always normal.
[[gnu::always_inline]] constexpr ext load(std::uint64_t bits) {
    const unsigned field = exponent_field(bits);
    if (field == 0) [[unlikely]]
        return soft::load_zero_or_subnormal(bits);
    return ext::from_parts(sign_bit(bits), static_cast<int>(field) - DOUBLE_EXPONENT_BIAS, (bits << 11) | soft::TOP_BIT,
                           false);
}

constexpr ext::ext(double d) : ext(load(__builtin_bit_cast(std::uint64_t, d))) {}

// The double at `at`.
[[gnu::always_inline]] inline ext load_from(const void* at) { return load(load_bits(at)); }

namespace soft {

// A sum: the smaller magnitude's significand lined up beneath the larger's
// in 128 bits, the larger's integer bit at bit 126, so that a carry has
// room above it and bits below the 63 guard bits only need to be known as
// nonzero. Opposite signs subtract, by adding the two's complement.
struct LinedUp {
    u128 sum;
    bool subtract;
};
[[gnu::always_inline]] constexpr LinedUp line_up(u64 big, u64 small, u64 distance, bool subtract) {
    const unsigned d = distance < 127 ? distance : 127;
    const bool lost = (d > 63) & ((small << (~d & 63)) != 0);  // bits shifted out beneath bit 0
    const u128 aligned = (join(small >> 1, small << 63) >> d) | lost;
    const u128 flip = u128{0} - subtract;
    return {join(big >> 1, big << 63) + (aligned ^ flip) + subtract, subtract};
}

// The sum of a and b, both nonzero, when a's exponent lies 2 to 62 above
// b's: the usual case of a value and a tolerance, or a count and a half.
// Nothing of b falls off the end of 128 bits, and no cancellation takes
// more than one bit. A sum goes in with a's integer bit at bit 126 (room
// for a carry), a difference at bit 127 (it can only shrink), so that
// either way the result's top bit is at 127 or 126: one conditional
// doubling normalizes it.
[[gnu::always_inline]] constexpr ext add_apart(ext a, ext b, u64 distance) {
    const u64 subtract = a.negative ^ b.negative;
    const u64 adding = subtract ^ 1;
    const unsigned shift = static_cast<unsigned>(distance + adding);  // 2 to 63
    const u64 flip = 0 - subtract;
    const u128 big = join(a.significand >> adding, (a.significand << 63) & (0 - adding));
    const u128 small = join((b.significand >> shift) ^ flip, (b.significand << (64 - shift)) ^ flip);
    const u128 sum = big + small + subtract;  // a difference by the two's complement
    const u64 doubled = (high(sum) >> 63) ^ 1;
    const u64 kept = (high(sum) << doubled) | ((low(sum) >> 63) & doubled);
    const u64 rest = low(sum) << doubled;
    const u64 up = round_up(kept, rest);
    const u64 significand = kept + up;
    const u64 carried = significand < up;  // all ones rounded up to 2^64
    return ext::from_parts(a.negative, a.exponent + static_cast<exponent_t>(adding - doubled + carried),
                           significand | (carried << 63), false);
}

// A difference of magnitudes whose exponents lie at most one apart, or of
// a value and a zero, with the zero's exponent taken as the other's (ea and
// eb): a remainder's dividend less the product, a value less its integer
// part. The larger magnitude goes on top (by masks: which one it is comes
// out either way); the smaller, shifted by at most one place, leaves at most
// one bit beneath the larger's last, so that the difference is exact
// unless no bit cancels, and then only a tie can round. A whole word can
// cancel: the difference is then that one bit, or zero.
[[gnu::always_inline]] constexpr ext subtract_near(ext a, ext b, exponent_t ea, exponent_t eb) {
    const u64 swap = 0 - static_cast<u64>(join(static_cast<u64>(ea - ZERO_EXPONENT), a.significand) <
                                          join(static_cast<u64>(eb - ZERO_EXPONENT), b.significand));
    const u64 significands = (a.significand ^ b.significand) & swap;
    const u64 big = a.significand ^ significands, small = b.significand ^ significands;
    const exponent_t big_exponent = ea ^ ((ea ^ eb) & static_cast<exponent_t>(swap));
    const u64 shifted = ea != eb;
    const u64 below = (small << 63) & (0 - shifted);  // the bit shifted out, 0 or 2^63
    const u64 high_word = big - (small >> shifted) - (below >> 63);
    // (high_word : below) is the difference, beneath the larger's top bit.
    const u64 empty = 0 - static_cast<u64>(high_word == 0);
    const u64 hi = high_word | (below & empty), lo = below & ~empty;
    const bool zero = hi == 0;
    const int shift = leading_zeros(hi);
    const u64 kept = (hi << shift) | ((lo >> 1) >> (63 - shift));
    const u64 up = round_up(kept, lo << shift);
    const u64 significand = kept + up;
    const u64 carried = significand < up;
    const sign_t negative = (a.negative ^ (swap & 1)) & !zero;  // an exact cancellation is +0
    return ext::from_parts(negative, big_exponent - shift - static_cast<exponent_t>(empty & 64) + static_cast<exponent_t>(carried),
                           significand | (carried << 63), zero);
}

// Any other sum: exponents 63 or more apart, a sum of magnitudes at most
// one apart, or zeros. Whichever magnitude is larger goes on top (they trade
// places by a mask rather than a choice, which a compiler would be apt to
// make a branch), and an opposite sign may cancel any number of bits.
[[gnu::always_inline]] constexpr ext add_general(ext a, ext b) {
    const u64 swap = 0 - static_cast<u64>(a.magnitude_key() < b.magnitude_key());
    const u64 significands = (a.significand ^ b.significand) & swap;
    const exponent_t exponents = (a.exponent ^ b.exponent) & static_cast<exponent_t>(swap);
    const exponent_t big_exponent = a.exponent ^ exponents;
    const sign_t negative = a.negative ^ ((a.negative ^ b.negative) & swap);
    const auto [sum, subtract] = line_up(a.significand ^ significands, b.significand ^ significands,
                                         static_cast<u64>(big_exponent - (b.exponent ^ exponents)),
                                         a.negative != b.negative);
    // Leading zeros: those of the high word, and when it is zero (counted as
    // 63) one more plus those of the low word.
    const int high_zeros = leading_zeros(high(sum));
    const int shift = high_zeros + ((1 + leading_zeros(low(sum))) & -static_cast<int>(high(sum) == 0));
    const u128 normalized = sum << shift;
    // An exact cancellation is +0; -0 + -0 is -0.
    const bool zero = sum == 0;
    const sign_t sign = negative & !(subtract & zero);
    return round_pack(sign, big_exponent + 1 - shift, high(normalized), low(normalized), zero);
}

}  // namespace soft

// Which way a sum goes depends on its operands' exponents: in the
// functions' sums these mostly stand in the same relation call after call
// (a value and a tolerance far below it; a dividend and a product beside
// it), so the choice is one a processor predicts. A zero's exponent lies
// far below every other, so a zero operand goes the general way.
[[gnu::always_inline]] constexpr ext operator+(ext a, ext b) {
    constexpr soft::u64 APART_SPAN = 62 - 2;
    const soft::exponent_t distance = a.exponent - b.exponent;
    if (static_cast<soft::u64>(distance - 2) <= APART_SPAN) return soft::add_apart(a, b, static_cast<soft::u64>(distance));
    if (static_cast<soft::u64>(-distance - 2) <= APART_SPAN) return soft::add_apart(b, a, static_cast<soft::u64>(-distance));
    // A zero's exponent counts as the other operand's (a mask, not a choice:
    // a remainder's product is zero when the quotient truncates to zero).
    const soft::exponent_t ea = soft::select(a.significand != 0, a.exponent, b.exponent);
    const soft::exponent_t eb = soft::select(b.significand != 0, b.exponent, a.exponent);
    if ((a.negative != b.negative) & (static_cast<soft::u64>(ea - eb + 1) <= 2)) return soft::subtract_near(a, b, ea, eb);
    return soft::add_general(a, b);
}

[[gnu::always_inline]] constexpr ext operator*(ext a, ext b) {
    using namespace soft;
    // The product of two significands has its top bit at 127 or 126 (or is
    // zero): at most one doubling normalizes it.
    const u128 product = static_cast<u128>(a.significand) * b.significand;
    const u64 doubled = (high(product) >> 63) ^ 1;
    const u64 kept = (high(product) << doubled) | ((low(product) >> 63) & doubled);
    const u64 up = round_up(kept, low(product) << doubled);
    const u64 significand = kept + up;
    const u64 carried = significand < up;
    return ext::from_parts(a.negative ^ b.negative,
                           a.exponent + b.exponent + static_cast<exponent_t>(1 - doubled + carried),
                           significand | (carried << 63));
}

[[gnu::always_inline]] constexpr ext operator/(ext a, ext b) {
    using namespace soft;
    // A 64-bit quotient of the significands, scaled so that its top bit is
    // set; the remainder decides the rounding, and no quotient lies exactly
    // halfway unless the remainder is exactly half the divisor.
    const bool not_below = a.significand >= b.significand;
    const u64 hi = a.significand >> not_below;
    const u64 lo = (a.significand << 63) & (0 - static_cast<u64>(not_below));
    u64 rem = 0;
    const u64 q = wide_divide_normalized(hi, lo, b.significand, rem);
    const u64 other = b.significand - rem;  // rem compared with half the divisor, without overflow
    const u64 up = (rem > other) | ((rem == other) & q);
    const u64 significand = q + up;
    const bool carried = significand < up;
    return ext::from_parts(a.negative ^ b.negative, a.exponent - b.exponent - !not_below + carried,
                           significand | (u64{carried} << 63), a.significand == 0);
}

namespace soft {

// A nonzero value outside the double's normal range, rounded to a double:
// out of line, so that the common way keeps its registers.
[[gnu::noinline, gnu::cold]] constexpr std::uint64_t double_bits_beyond_normal(sign_t negative, exponent_t exponent,
                                                                              u64 significand) {
    const std::uint64_t sign = static_cast<std::uint64_t>(negative) << 63;
    if (exponent > DOUBLE_EXPONENT_BIAS) return sign | EXPONENT_MASK;  // 2^1024 and up: infinity
    // Subnormal: 11 bits and one more for every binade below 2^-1022 go.
    const unsigned drop = static_cast<unsigned>(11 - DOUBLE_EXPONENT_BIAS + 1 - exponent);
    if (drop > 64) return sign;  // below half the smallest subnormal
    const u128 shifted = join(significand, 0) >> drop;
    return sign | (high(shifted) + round_up(high(shifted), low(shifted)));  // a carry makes the smallest normal
}

}  // namespace soft

// The bits of v rounded to a double, to nearest with ties to even.
[[gnu::always_inline]] constexpr std::uint64_t double_bits(ext v) {
    using namespace soft;
    const std::uint64_t sign = static_cast<std::uint64_t>(v.negative) << 63;
    // The exponent field of a normal double, less one; its integer bit, added
    // in with the significand's top 53 bits, makes up the one (and a carry
    // of the rounding into the next binade, or to infinity, goes on up). A
    // zero's field and significand leave only its sign (see ZERO_EXPONENT),
    // with no choice: zeros come often and mixed with other results.
    const auto field = static_cast<u64>(v.exponent + DOUBLE_EXPONENT_BIAS - 1);
    const u64 kept = v.significand >> 11;
    const u64 rounded = kept + round_up(kept, v.significand << 53);
    const u64 body = (static_cast<std::uint64_t>(field) << 52) + rounded;
    const bool nonzero = v.significand != 0;
    if (select(nonzero, field, u64{0}) >= 2 * DOUBLE_EXPONENT_BIAS) [[unlikely]]
        return double_bits_beyond_normal(v.negative, v.exponent, v.significand);
    return sign | body;
}

// v rounded to a double, as an ext again. In the double's normal range the
// significand is rounded in place; elsewhere through the double's bits.
[[gnu::always_inline]] constexpr ext round_to_double(ext v) {
    using namespace soft;
    const u64 kept = v.significand & ~u64{0x7FF};
    const u64 up = round_up(kept >> 11, v.significand << 53) << 11;
    const u64 significand = kept + up;
    const bool carried = significand < up;
    const auto field = static_cast<u64>(v.exponent + DOUBLE_EXPONENT_BIAS - 1);
    if (select(v.significand != 0, field, u64{0}) >= 2 * DOUBLE_EXPONENT_BIAS - 1) [[unlikely]]
        return load(double_bits(v));
    return ext::from_parts(v.negative, v.exponent + carried, significand | (u64{carried} << 63));
}

[[gnu::always_inline]] inline void store_result(double* result, ext v) { store_bits(result, double_bits(v)); }

[[gnu::always_inline]] constexpr ext magnitude(ext v) {
    v.negative = 0;
    return v;
}

// The directed rounding step. The significand holds f = 63 - exponent
// fraction bits: none (v is an integer already: a rare case, |v| >= 2^63),
// 1 to 63, or all of it and more (|v| < 1), which counts as f = 64 at the
// exponent -1. The integer part, plus one unit when the direction goes away
// from zero past a nonzero fraction, may carry into the next binade. Values
// on either side of 1 come mixed: the choices are masks.
[[gnu::always_inline]] constexpr ext round_integral(ext v, Rounding direction) {
    using namespace soft;
    if (v.exponent >= 63) [[unlikely]]
        return v;
    const bool below_one = v.exponent < 0;
    const u64 mask = ALL_ONES >> select<exponent_t>(below_one, 0, v.exponent + 1);  // the fraction bits
    const bool away = direction == Rounding::Up     ? v.negative == 0
                      : direction == Rounding::Down ? v.negative != 0
                                                    : false;  // a constant at every call
    const u64 up = ((v.significand & mask) != 0) & away;
    // A nonzero fraction plus the mask carries exactly one unit into the
    // integer part, and perhaps out of the word.
    u64 sum = 0;
    const u64 carried = __builtin_add_overflow(v.significand, mask & (0 - up), &sum);
    sum &= ~mask;
    const exponent_t exponent = select<exponent_t>(below_one, -1, v.exponent);
    return ext::from_parts(v.negative, exponent + static_cast<exponent_t>(carried), sum | (carried << 63));
}

// v - trunc(v), exact, with the sign of v.
[[gnu::always_inline]] constexpr ext fraction(ext v) {
    using namespace soft;
    const exponent_t fraction_bits = 63 - v.exponent;
    const unsigned f = fraction_bits <= 0 ? 0 : static_cast<unsigned>(fraction_bits);
    const u64 partial = ~(ALL_ONES << (f & 63));
    const u64 rest = v.significand & (f >= 64 ? ALL_ONES : partial);
    const int shift = leading_zeros(rest);
    return ext::from_parts(v.negative, v.exponent - shift, rest << shift);
}

// Rounded once: the root of the significand, scaled to an even exponent,
// to 64 bits, then rounded by the remainder (a root never lies exactly
// halfway between two integers).
[[gnu::always_inline]] constexpr ext square_root(ext v) {
    using namespace soft;
    if (v.significand == 0) return v;  // -0 stays -0; the functions pass no negative value
    // v = n * 2^(exponent - 63 - s) with n = significand * 2^s, s = 63 or 64
    // as makes the power even; n lies in [2^126, 2^128).
    const unsigned s = 63 + (v.exponent & 1);
    const u128 n = static_cast<u128>(v.significand) << s;
    // The root to 32 bits from the high word, top = floor(sqrt(high(n))), so
    // that x = top * 2^32 lies less than 2^32 below sqrt(n). One Newton step
    // x + (n - x^2) / 2x lands at or above sqrt(n) and, since
    // (sqrt(n) - x)^2 / 2x < 2^64 / 2^64, less than 1 above it; in
    // integers its floor is floor(sqrt(n)) or one more.
    const u64 top = root_of_high_word(high(n));
    const u64 rest = ((high(n) - top * top) << 31) | (low(n) >> 33);  // floor((n - x^2) / 2^33)
    const u128 guess = (static_cast<u128>(top) << 32) + rest / top;
    u64 root = high(guess) != 0 ? ALL_ONES : low(guess);
    root -= static_cast<u128>(root) * root > n;
    const u128 remainder = n - static_cast<u128>(root) * root;
    const u64 up = remainder > root;
    const u64 significand = root + up;
    const bool carried = significand < up;
    const exponent_t exponent = 63 + (v.exponent - 63 - static_cast<exponent_t>(s)) / 2;
    return ext::from_parts(0, exponent + carried, significand | (u64{carried} << 63));
}

}  // namespace kav::inline KAV_MODEL_NAMESPACE::model
