// The arithmetic model shared by the numeric functions.
//
// Values in flight are extended values (`ext`): a sign, a 64-bit significand
// with an explicit integer bit, and an exponent. Doubles load exactly,
// subnormals included; ints and doubles convert to ext exactly wherever ext
// is wanted. Every +, -, *, / on ext rounds its exact result once to a
// 64-bit significand, to nearest with ties to even; comparisons are exact
// and -0 equals +0. Zeros carry a sign: an exact cancellation x - x gives
// +0, (-0) + (-0) gives -0, a product or quotient takes the exclusive-or of
// its operands' signs. No nonzero value of the functions leaves the range
// from about 2^-2140 to 2^2100 in magnitude (a remainder's quotient of the
// largest double by the smallest subnormal, or the reverse, times a
// tolerance), so nothing overflows or underflows in flight. A value leaves
// as a double only where it is stored, rounded once more to nearest, ties to
// even, a subnormal result at its own precision.
//
// What a function may use besides ordinary ext arithmetic:
//   load(bits)                  the double with these bits, exactly (also in
//                               constant expressions, for constants by bits)
//   load_from(address)          the double in memory at address, exactly
//   round_to_double(v)          v rounded to a double, as an ext again
//   double_bits(v)              the bits of v rounded to a double
//   store_result(result, v)     v rounded to a double into *result; the last
//                               store of a call
//   round_integral(v, r)        the directed rounding step: the least integer
//                               not below v (Rounding::Up), the greatest not
//                               above v (Rounding::Down), or v truncated
//                               (Rounding::TowardZero); an integral v comes
//                               back unchanged and a zero result has v's sign
//   fraction(v)                 v - trunc(v), exact, with the sign of v
//   square_root(v)              rounded once, like the four operations
//   magnitude(v)                |v|
//   store_overflows(v)          whether v stored as a double leaves the range
//
// The build chooses the implementation by putting numeric/arch/<model>/ on
// the include path, whose extended.h defines ext and the operations:
//   x87   the processor's own extended format (32-bit and 64-bit x86)
//   soft  the same format in integer arithmetic, for any processor
// Each says there what it does to the processor's floating-point state,
// whether the functions of one value take their direct forms first
// (DIRECT_FORMS_FIRST: numeric/composed.h), and
// names the namespace KAV_MODEL_NAMESPACE, inline in kav, that holds the
// model and everything built on it (the functions of numeric/*.h): a program
// may then hold both models, each in translation units of its own, without
// one model's inline functions standing in for the other's.
#pragma once

#include <cstdint>

namespace kav {

// The directions of the directed rounding step.
enum class Rounding : std::uint8_t { Down, Up, TowardZero };

}  // namespace kav

#include "extended.h"

namespace kav::inline KAV_MODEL_NAMESPACE::model {

using kav::Rounding;

constexpr std::uint64_t LARGEST_DOUBLE_BITS = 0x7FEF'FFFF'FFFF'FFFF;  // 2^1024 - 2^971
constexpr std::uint64_t TWO_970_BITS = 0x7C90'0000'0000'0000;         // half its unit in the last place

// Smallest extended magnitude whose store as a double overflows:
// 2^1024 - 2^970, halfway between the largest double and 2^1024.
inline constexpr ext DOUBLE_OVERFLOW_THRESHOLD = load(LARGEST_DOUBLE_BITS) + load(TWO_970_BITS);

inline bool store_overflows(ext v) { return magnitude(v) >= DOUBLE_OVERFLOW_THRESHOLD; }

}  // namespace kav::inline KAV_MODEL_NAMESPACE::model
