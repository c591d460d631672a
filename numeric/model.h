// The arithmetic model shared by the numeric functions.
//
// Values in flight are extended values (`ext`): a 64-bit significand and a
// 15-bit exponent. Doubles load exactly. Every +, -, *, / on ext rounds its
// exact result once to a 64-bit significand, to nearest with ties to even;
// comparisons are exact and -0 equals +0. A value leaves as a double only
// where it is stored, rounded once more to nearest, ties to even.
//
// What a function may use besides ordinary ext arithmetic:
//   load(bits)                  the double with these bits, exactly (also in
//                               constant expressions, for constants by bits)
//   round_to_double(v)          v rounded to a double, as an ext again
//   double_bits(v)              the bits of v rounded to a double
//   store_result(result, v)     v rounded to a double into *result; the last
//                               store of a call, after which the unit is idle
//   round_integral(v, r)        the directed rounding step: the least integer
//                               not below v (Rounding::Up), the greatest not
//                               above v (Rounding::Down), or v truncated
//                               (Rounding::TowardZero); an integral v comes
//                               back unchanged and a zero result has v's sign.
//                               Afterwards rounding to nearest with 64-bit
//                               precision is in force, the exception masks
//                               as they were.
//   fraction(v)                 v - trunc(v), exact, leaving the control word
//                               as it is
//   square_root(v)              rounded once, like the four operations
//
// The implementation for processors with an x87 lives in arch/x87/; another
// unit would supply the same names over a software extended format.
#pragma once

#include <cstdint>

#include "numeric/control_words.h"

#if defined(__i386__) || defined(__x86_64__)
#include "numeric/arch/x87/model.h"
#else
#error "no implementation of the arithmetic model for this processor"
#endif

namespace kav::model {

inline ext magnitude(ext v) { return v < 0 ? -v : v; }

// Smallest extended magnitude whose store as a double overflows:
// 2^1024 - 2^970, halfway between the largest double and 2^1024.
inline constexpr ext DOUBLE_OVERFLOW_THRESHOLD = 0x1.fffffffffffff8p1023L;
static_assert(DOUBLE_OVERFLOW_THRESHOLD == 0x1p1024L - 0x1p970L);

inline bool store_overflows(ext v) { return magnitude(v) >= DOUBLE_OVERFLOW_THRESHOLD; }

}  // namespace kav::model
