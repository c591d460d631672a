// The arithmetic model on the x87 floating-point unit (see numeric/model.h,
// which includes this file when the build chooses the x87 model).
//
// long double is the unit's extended format on both targets (32-bit x86 and
// x86-64), and the compiler keeps all long double arithmetic on the x87, so
// ordinary expressions are the model's operations as long as the host's
// control word selects 64-bit precision and rounding to nearest. The
// functions never compute in double: on 32-bit x86 double expressions are
// evaluated on the x87 too, with excess precision that a cast does not
// reliably remove. The two places where a double is really wanted go through
// memory (round_to_double, double_bits, store_result).
//
// Floating-point state: under a word that rounds to nearest with 64-bit
// precision and masks the precision exception (the host's word is one), the
// directed rounding step rounds to nearest and corrects by one, loading no
// word. Under any other word it takes the unit's own round-to-integer under
// a word that differs from the caller's only in the rounding (and precision)
// fields, and afterwards a word that rounds to nearest with 64-bit
// precision, the caller's exception masks kept: a call that takes the step
// then returns with rounding to nearest in force, whatever word the caller
// had. Loading a word whose exception masks differ from the current ones is
// very slow on current processors; these loads change no mask (the
// precision exception, which every word of the model masks, aside). The
// step has no branch on its operand: with mixed data a branch on the sign or
// on a correction by one is mispredicted half the time. Nothing here touches
// the SSE unit's MXCSR.
#pragma once

#include <cstdint>

#include "numeric/arch/x86/fp_control.h"
#include "numeric/arch/x87/control_words.h"

// Everything that depends on the model lives in this namespace (see model.h).
#define KAV_MODEL_NAMESPACE x87_model

namespace kav::inline KAV_MODEL_NAMESPACE::model {

using ext = long double;

// Whether a function of one value takes its direct form first (numeric/composed.h): not here. The
// unit's own square root and reciprocal are faster than the direct forms; and where the model takes
// a directed rounding step (the integer functions, the remainder, rounding to a unit), the control
// word that the step leaves under a word other than the host's is part of the results, which no
// direct form reproduces.
inline constexpr bool DIRECT_FORMS_FIRST = false;
static_assert(__LDBL_MANT_DIG__ == 64, "long double must be the x87 extended format");

constexpr ext load(std::uint64_t bits) { return static_cast<ext>(__builtin_bit_cast(double, bits)); }

// The double at `at`, loaded by the unit straight from memory.
inline ext load_from(const void* at) {
    ext v;
    asm("fldl %1" : "=t"(v) : "m"(*static_cast<const double*>(at)));
    return v;
}

inline ext round_to_double(ext v) {
    double stored;
    asm("fstpl %0" : "=m"(stored) : "t"(v) : "st");
    return stored;
}

// Stores v as a double and waits for the unit, so that any exception of the
// store is raised before the function returns.
inline void store_result(double* result, ext v) {
    *result = static_cast<double>(v);
    asm volatile("fwait" ::: "memory");
}

// The bits of v rounded to a double; like store_result, it waits for the
// unit after the store.
inline std::uint64_t double_bits(ext v) {
    double stored;
    asm volatile("fstpl %0\n\tfwait" : "=m"(stored) : "t"(v) : "st");
    return __builtin_bit_cast(std::uint64_t, stored);
}

inline ext magnitude(ext v) { return __builtin_fabsl(v); }

inline ext square_root(ext v) {
    asm("fsqrt" : "+t"(v));
    return v;
}

// v - trunc(v) by the partial remainder of v by 1, repeated until complete
// (once for every |v| below 2^64). Exact, with the sign of v; reads and
// writes no control word.
inline ext fraction_by_remainder(ext v) {
    const ext one = 1.0L;
    std::uint16_t status;
    do {
        asm("fprem\n\tfnstsw %%ax" : "+t"(v), "=a"(status) : "u"(one));
    } while (status & SW_C2);
    return v;
}

// The rounding-control field of each direction. Truncation rounds a positive
// value down and any other up, with one word for every operand.
constexpr std::uint16_t rounding_field(Rounding direction) {
    switch (direction) {
    case Rounding::Down: return CW_RC_DOWN;
    case Rounding::Up: return CW_RC_UP;
    case Rounding::TowardZero: break;
    }
    return CW_RC_TOWARD_ZERO;
}

// Under a word that rounds to nearest with 64-bit precision and masks the
// precision exception (kav::rounds_to_nearest, numeric/arch/x86/fp_control.h),
// the step needs no word of its own.

// The greatest integer not above v, under a word that rounds to nearest.
// frndint gives the nearest integer r, ties to even, exactly; when r lies
// above v it was rounded up and the floor is r - 1, again exact (for
// |v| >= 2^63, v is an integer and r = v). A zero floor has v's sign: it is
// r = +/-0 itself, with v's sign, or 1 - 1 = +0 for v in (1/2, 1). The
// correction is a table load indexed by the comparison, not a branch, which
// mixed data would mispredict half the time. Nothing here can raise more
// than the precision exception: v is never a NaN.
[[gnu::always_inline]] inline ext floor_near(ext v) {
    static constexpr float ONE_IF[2] = {0.0f, 1.0f};
    ext r = v;
    asm("frndint" : "+t"(r));
    return r - ext{ONE_IF[r > v]};
}

// The step under a word that rounds to nearest: floor as above, the ceiling
// as -floor(-v), truncation as s * floor(s * v) with s = -1 for v < 0 and
// 1 otherwise (-0 included, whose floor is -0). Negation and the products
// by s are exact, and each keeps the sign of a zero where it belongs.
[[gnu::always_inline]] inline ext round_integral_near(ext v, Rounding direction) {
    static constexpr float SIGN_OF_NEGATIVE[2] = {1.0f, -1.0f};
    switch (direction) {
    case Rounding::Down: return floor_near(v);
    case Rounding::Up: return -floor_near(-v);
    case Rounding::TowardZero: break;
    }
    const ext s = SIGN_OF_NEGATIVE[v < 0];
    return s * floor_near(s * v);
}

// Under any other word, the unit's own round-to-integer under a word that
// differs from the caller's in the rounding and precision fields, then a
// word that rounds to nearest with 64-bit precision, the caller's exception
// masks kept.
inline ext round_integral_with_words(ext v, Rounding direction, std::uint16_t word) {
    constexpr std::uint16_t fields = CW_PRECISION_CONTROL | CW_ROUNDING_CONTROL;
    auto nearest = static_cast<std::uint16_t>((word & ~fields) | CW_PRECISION_64 | CW_RC_NEAREST);
    auto directed = static_cast<std::uint16_t>(nearest | CW_PRECISION_MASK | rounding_field(direction));
    asm volatile("fldcw %1\n\tfrndint\n\tfldcw %2" : "+t"(v) : "m"(directed), "m"(nearest));
    return v;
}

[[gnu::always_inline]] inline ext round_integral(ext v, Rounding direction) {
    std::uint16_t word;
    read_x87_control_word(word);
    if (__builtin_expect(rounds_to_nearest(word), 1)) return round_integral_near(v, direction);
    return round_integral_with_words(v, direction, word);
}

// v - trunc(v), exact, with the sign of v (a zero fraction included); loads
// no control word. Under a word that rounds to nearest, v less
// its truncation by the step above (the fraction of an extended value is one
// too, so the difference is exact); under any other, the partial remainder,
// which waits on the unit's status word.
[[gnu::always_inline]] inline ext fraction(ext v) {
    std::uint16_t word;
    read_x87_control_word(word);
    if (!rounds_to_nearest(word)) return fraction_by_remainder(v);
    const ext r = v - round_integral_near(v, Rounding::TowardZero);
    return r != 0 ? r : v * 0;  // an integral v: +0 or -0 as v
}

}  // namespace kav::inline KAV_MODEL_NAMESPACE::model
