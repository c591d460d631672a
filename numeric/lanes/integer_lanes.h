// The integer functions with the absolute tolerance FUZZ_C, exactly, in
// double arithmetic on lanes of doubles (lanes_sse41.h, lanes_avx2.h,
// lanes_avx512.h; on aarch64 numeric/arch/aarch64/lanes_neon.h, where the
// FPCR stands for the MXCSR below).
//
// The x87 model forms x +/- FUZZ_C with a 64-bit significand and rounds that
// (numeric/integer.h); these forms reach the same results from the double x
// itself, with the processor's exact round-to-integer and one subtraction
// that is exact wherever its result decides anything:
//
//   Let f and c be the floor and the ceiling of x. For an integral x
//   (zeros and every |x| >= 2^52 among them) f = c = x. Otherwise
//   c = f + 1, |x| < 2^52, and:
//   - floor(x + FUZZ_C) is c when c - x <= FUZZ_C, else f. c - x is exact
//     (Sterbenz: x lies in [c/2, 2c] for c >= 2, in [c, 0) side by side
//     with c <= 0) except for c = 1 and x < 1/2, where it exceeds 1/2 under
//     any rounding, so the comparison still fails, as it should.
//   - ceil(x - FUZZ_C) is f when x - f <= FUZZ_C, else c; x - f is exact
//     except for f = -1 and x > -1/2, where it exceeds 1/2.
//   - snap: x lies within FUZZ_C of an integer n exactly when c - x <= FUZZ_C
//     (n = c) or x - f <= FUZZ_C (n = f), or x is integral (n = x).
//   - the integer part is floor(|x| + FUZZ_C) with the sign of x put back,
//     and a minus sign for +0 too; beyond 2^53, |x| itself.
//   Signs of zero, as the model gives them: floor and snap never give -0;
//   ceil gives -0 for every zero result except at x = FUZZ_C itself, where
//   x - FUZZ_C cancels to +0; the integer part gives -0 for x <= 0.
//
// Nothing depends on the MXCSR's rounding mode, flush-to-zero or
// denormals-are-zero settings: the round-to-integer instructions take their
// direction from the instruction, only the subtractions noted above round,
// and a subnormal x read as zero, or a subnormal difference flushed to
// zero, leads to the same result. The forms can raise the precision and
// denormal-operand exceptions, which the MXCSR masks unless a program
// unmasks them.
//
// Lanes must hold no missing value (a NaN would raise the invalid-operation
// exception in the comparisons): the callers test for missing values first.
// Internal linkage (numeric/lanes/lanes.h).
#pragma once

#include "numeric/double_bits.h"
#include "numeric/constants.h"
#include "numeric/lanes/lanes.h"

namespace {

template <class L>
struct IntegerLanes {
    using V = typename L::V;

    KAV_LANES_TARGET static V fuzz() { return L::splat_bits(kav::FUZZ_C_BITS); }
    KAV_LANES_TARGET static V sign() { return L::splat_bits(kav::SIGN_MASK); }

    // -0 made +0, every other value kept.
    KAV_LANES_TARGET static V plus_zero(V v) { return L::and_(v, L::ne(v, L::zero())); }

    KAV_LANES_TARGET static V floor(V x) {
        V f = L::floor(x), c = L::ceil(x);
        return plus_zero(L::select(L::le(L::sub(c, x), fuzz()), c, f));
    }

    KAV_LANES_TARGET static V ceil(V x) {
        V f = L::floor(x), c = L::ceil(x);
        V r = L::select(L::le(L::sub(x, f), fuzz()), f, c);
        V negative_zero = L::and_(L::eq(r, L::zero()), L::ne(x, fuzz()));
        return L::or_(r, L::and_(negative_zero, sign()));
    }

    KAV_LANES_TARGET static V snap(V x) {
        V f = L::floor(x), c = L::ceil(x);
        V up = L::le(L::sub(c, x), fuzz());
        V down = L::le(L::sub(x, f), fuzz());
        V n = plus_zero(L::select(up, c, f));
        return L::select(L::or_(up, down), n, x);
    }

    KAV_LANES_TARGET static V int_part(V x) {
        V minus = L::or_(L::and_(x, sign()), L::and_(L::bits_zero(x), sign()));
        return L::or_(floor(L::andnot(sign(), x)), minus);
    }
};

}  // namespace
