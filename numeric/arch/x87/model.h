// The arithmetic model on the x87 floating-point unit.
//
// long double is the unit's extended format on both targets (32-bit x86 and
// x86-64), and the compiler keeps all long double arithmetic on the x87, so
// ordinary expressions are the model's operations as long as the host's
// control word selects 64-bit precision and rounding to nearest. The
// functions never compute in double: on 32-bit x86 double expressions are
// evaluated on the x87 too, with excess precision that a cast does not
// reliably remove. The two places where a double is really wanted go through
// memory (round_to_double, store_result).
//
// The directed rounding step does not load the directed control words.
// Loading a control word whose exception masks differ from the current ones
// is very slow on current processors; instead the step rounds to the nearest
// integer with the usual 2^63 addition under the rounding in force and
// corrects by one. Only when the word in force does not round to nearest with
// 64-bit precision does it load one that does, keeping the exception masks.
#pragma once

#include <cstdint>

#include "numeric/control_words.h"

namespace kav::model {

using ext = long double;
static_assert(__LDBL_MANT_DIG__ == 64, "long double must be the x87 extended format");

inline ext load(std::uint64_t bits) { return static_cast<ext>(__builtin_bit_cast(double, bits)); }

inline ext round_to_double(ext v) {
    volatile double stored = static_cast<double>(v);
    return stored;
}

// Stores v as a double and waits for the unit, so that any exception of the
// store is raised before the function returns.
inline void store_result(double* result, ext v) {
    *result = static_cast<double>(v);
    asm volatile("fwait" ::: "memory");
}

inline ext square_root(ext v) {
    asm("fsqrt" : "+t"(v));
    return v;
}

// v - trunc(v) by the partial remainder of v by 1, repeated until complete
// (once for every |v| below 2^64). Exact; reads and writes no control word.
inline ext fraction(ext v) {
    const ext one = 1.0L;
    std::uint16_t status;
    do {
        asm("fprem\n\tfnstsw %%ax" : "+t"(v), "=a"(status) : "u"(one));
    } while (status & 0x0400);  // C2: reduction incomplete
    return v;
}

namespace x87 {

// Makes sure rounding to nearest with 64-bit precision is in force, keeping
// the exception masks as they are. v passes through so that the compiler
// keeps the arithmetic that produced it before the switch.
inline ext nearest_rounding(ext v) {
    constexpr std::uint16_t fields = CW_PRECISION_CONTROL | CW_ROUNDING_CONTROL;
    constexpr std::uint16_t wanted = CW_PRECISION_64 | CW_ROUND_NEAREST;
    std::uint16_t word;
    asm volatile("fnstcw %1" : "+t"(v), "=m"(word));
    if ((word & fields) != wanted) {
        std::uint16_t nearest = static_cast<std::uint16_t>((word & ~fields) | wanted);
        asm volatile("fldcw %1" : "+t"(v) : "m"(nearest));
    }
    return v;
}

inline constexpr ext TWO_63 = 9223372036854775808.0L;

// The integer nearest a nonzero v with |v| < 2^63 (ties either way): adding
// and removing 2^63 leaves no fraction bit in a 64-bit significand.
inline ext nearest_integer(ext v) { return v > 0 ? (v + TWO_63) - TWO_63 : (v - TWO_63) + TWO_63; }

inline bool is_integral_or_zero(ext v) { return v == 0 || !(v < TWO_63 && v > -TWO_63); }

}  // namespace x87

inline ext round_integral(ext v, std::uint16_t direction) {
    v = x87::nearest_rounding(v);
    if (x87::is_integral_or_zero(v)) return v;  // keeps the sign of a zero
    ext r = x87::nearest_integer(v);
    if (direction == CW_ROUND_UP) {
        if (r < v) r += 1;
        if (r == 0) r = -0.0L;  // only v in (-1, 0) gets here: its ceiling is -0
    } else {
        if (r > v) r -= 1;  // a zero here comes from v in (0, 1) and is +0
    }
    return r;
}

}  // namespace kav::model
