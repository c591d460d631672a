// The module's square root on lanes of doubles (lanes_avx2.h, with FMA;
// lanes_avx512.h).
//
// The model rounds the square root twice: to a 64-bit significand, then to
// a double. That differs from the correctly rounded double s of the
// processor's vector square root only when the 64-bit result is exactly a
// midpoint between two doubles, that is when sqrt(x) lies within half a
// 64-bit unit (2^-12 u, u the unit in the last place of s) of a midpoint.
// With d = sqrt(x) - s (|d| <= u/2), r = s*s - x = -(2sd + d*d) is a double
// (so the fused multiply-subtract gives it exactly), and |r| lies within
// s*u*(1 +/- 2^-10) whenever |d| >= u/2 - 2^-12 u: a lane whose |r| is
// farther than s*u*2^-9 from s*u rounds alike both ways. The test is exact
// but for the subtraction |r| - s*u, whose error is far below the margin.
// Lanes that fail it are doubtful and go to the model: those, a power of two
// s (whose lower neighbour midpoint lies at u/4), and x below 2^-900, where
// s*u would be subnormal. About one lane in 250 is doubtful.
//
// Lanes must hold no missing value and no negative number; internal linkage
// (numeric/lanes/lanes.h).
#pragma once

#include <cstdint>

#include "numeric/double_bits.h"
#include "numeric/lanes/lanes.h"

namespace {

template <class L>
struct SqrtLanes {
    using V = typename L::V;

    static constexpr std::uint64_t MARGIN_BITS = 0x3F60'0000'0000'0000;   // 2^-9
    static constexpr std::uint64_t TINY_BITS = 0x07B0'0000'0000'0000;     // 2^-900

    // The correctly rounded square root, and the doubtful lanes.
    KAV_LANES_TARGET static V sqrt(V x, V& doubtful) {
        V s = L::sqrt(x);
        V r = L::fms(s, s, x);
        V u = L::last_place(s);
        V su = L::mul(s, u);
        V near_midpoint = L::le(L::abs(L::sub(L::abs(r), su)), L::mul(su, L::splat_bits(MARGIN_BITS)));
        V power_of_two = L::bits_zero(L::and_(s, L::splat_bits(kav::FRACTION_MASK)));
        V tiny = L::lt(x, L::splat_bits(TINY_BITS));
        doubtful = L::or_(near_midpoint, L::or_(power_of_two, tiny));
        return s;
    }
};

}  // namespace
