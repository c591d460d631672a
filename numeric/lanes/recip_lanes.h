// The module's reciprocal on lanes of doubles (lanes_avx2.h, with FMA;
// lanes_avx512.h), under the default MXCSR.
//
// The model rounds 1/x twice: to a 64-bit significand, then to a double.
// That differs from the correctly rounded double r of the processor's
// vector division only when the 64-bit result is exactly a midpoint
// between two doubles (a 64-bit rounding that misses every midpoint is
// monotone and lands on the same side of each as 1/x, so the double
// nearest it is r). For an r that is no power of two, the midpoints
// r -+ u/2 (u the unit in the last place of r) lie in r's binade, whose
// 64-bit unit is u * 2^-11: the 64-bit result can be a midpoint only when
// 1/x lies within u * 2^-12 of it.
//   - e = 1 - r*x, by one fused multiply-add, is exact: r is the nearest
//     double to 1/x, so |e| = |x| * |1/x - r| <= |x| u / 2, a multiple of
//     the unit of x times that of r, that is a double (no lane here comes
//     near the subnormals, below). So 1/x - r = e / x exactly.
//   - 1/x lies within u * 2^-12 of a midpoint when | |e| - |x| u / 2 | <=
//     |x| u * 2^-12. |x| u and its half are exact (scalings by powers of
//     two); the subtraction rounds once, by at most 2^-53 |x| u, so the
//     test's margin of |x| u * 2^-11 holds every lane within u * 2^-12 (and
//     2^-53 more): a lane outside it rounds alike both ways. About one lane
//     in a thousand of random operands is inside and goes to the model;
//     more of operands just below a power of two, 2^k (1 - j 2^-53), whose
//     reciprocals 2^-k (1 + j 2^-53 + ...) lie next to midpoints for odd j.
//   - An r that is a power of two has its lower midpoint at u/4: such a
//     lane goes to the model too unless e = 0 (1/x is r exactly, as for
//     x = 1, 2, 0.5 ...).
//   - Lanes with |x| below 2^-1020 (zeros, subnormals, reciprocals near or
//     beyond the largest double) or from 2^969 up (reciprocals below 2^-969,
//     whose unit last_place does not give) are for the caller to send to
//     the model: `outside` marks them, and they are computed on 1.0.
// A compiler that fused the product |x| * u with the subtraction would only
// remove that subtraction's rounding. Lanes must hold no missing value
// (they come out in `outside`, with any other lane the model must take);
// internal linkage (numeric/lanes/lanes.h).
#pragma once

#include <cstdint>

#include "numeric/double_bits.h"
#include "numeric/lanes/lanes.h"

namespace {

template <class L>
struct RecipLanes {
    using V = typename L::V;

    static constexpr std::uint64_t MARGIN_BITS = 0x3F40'0000'0000'0000;  // 2^-11
    static constexpr std::uint64_t LOW_BITS = 0x0030'0000'0000'0000;     // 2^-1020
    static constexpr std::uint64_t HIGH_BITS = 0x7C80'0000'0000'0000;    // 2^969
    static constexpr std::uint64_t HALF_BITS = 0x3FE0'0000'0000'0000;    // 0.5

    // The lanes whose reciprocal the caller must take from the model: NaNs
    // and infinities (no comparison holds for a NaN) and magnitudes outside
    // [2^-1020, 2^969).
    KAV_LANES_TARGET static V outside(V x) {
        const V a = L::abs(x);
        const V inside = L::and_(L::le(L::splat_bits(LOW_BITS), a), L::lt(a, L::splat_bits(HIGH_BITS)));
        return L::andnot(inside, L::splat_bits(~std::uint64_t{0}));
    }

    // The correctly rounded reciprocal of lanes inside the range above, and
    // the doubtful lanes.
    KAV_LANES_TARGET static V recip(V x, V& doubtful) {
        const V one = L::splat(1.0);
        const V r = L::div(one, x);
        const V e = L::fnma(r, x, one);  // 1 - r x, exactly
        const V xu = L::mul(L::abs(x), L::last_place(r));
        const V distance = L::abs(L::sub(L::abs(e), L::mul(xu, L::splat_bits(HALF_BITS))));
        const V near_midpoint = L::le(distance, L::mul(xu, L::splat_bits(MARGIN_BITS)));
        const V power_of_two = L::and_(L::bits_zero(L::and_(r, L::splat_bits(kav::FRACTION_MASK))), L::ne(e, L::zero()));
        doubtful = L::or_(near_midpoint, power_of_two);
        return r;
    }
};

}  // namespace
