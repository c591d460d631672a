// Rounding to the unit 0.01 on lanes of doubles (lanes_avx2.h, with FMA),
// exactly as the model rounds (numeric/round_unit.h), for every lane it
// accepts; the others go to the model. The same form serves every unit u
// whose multiple the model builds as n / m for an integer 1 <= m <= 2^10
// (numeric/direct/unit_form.h: the units 1, 0.01, and those below 1 whose
// reciprocal is m within its tolerance, |1/u - m| <= m * 2^-49 (1 + 2^-51)):
// below, 100 stands for m and 0.01 for u. Then r = a - qd * u is at most
// q * 2^-49 in size (qd is a * m, and m * u is 1 within 2^-49), so the sum
// of the fraction's terms stays below 3 and r * m differs from r / u by at
// most 2^-48 of r, far inside the margin. n / m is never a midpoint between
// doubles (with m = 2^j m', m' odd, it is either not a multiple of any power
// of two or has at most 48 significant bits) and lies at least 2^(e-53) / m,
// 2^-11 of a unit in the last place, from every one, farther than the
// 64-bit rounding moves it; the snap's reach stays below 1 / (2m), the least
// distance of a non-integral n / m from an integer. With u = 1, qd = a and
// r = 0.
//
// With a = |x| and u = 0.01 (the double nearest it), the model forms
// q = a / u, the count n = floor(q + 1/2 + min(q * 1E-12, 1E-6)) (each step
// rounded to 64 bits), the multiple v = n / 100 (to 64 bits), snaps v to an
// integer within its tolerance, and stores v with the sign of x. Here:
//
// - The count. Q = a / u is qd + r / u, with qd = a * 100 rounded and
//   r = a - qd * u (fused, so r carries Q's low bits; its own rounding is
//   2^-53 of a tiny r). The estimate t = k + ((qd - k) + r * 100 + 1/2 + f),
//   k = floor(qd), differs from the exact Q + 1/2 + f by far less than 2^-30
//   (qd - k is exact; the rest is below 3 in size), and the model's sum from
//   it by at most three roundings to 64 bits, each at most 2^-64 of a value
//   below q + 2, so by less than 2^-62 (q + 1) in all. Where t lies farther
//   than qd * 2^-60 + 2^-45 from every integer (four times that at least,
//   since qd is within 2^-52 of q), floor(t) is the model's count; a lane
//   whose t lies nearer is doubtful and goes to the model. (A value like
//   2.675, whose count sits on a half, lies about q * 1E-12 above the
//   integer: the tolerance itself.) f is formed from qd instead of the
//   model's q; the difference, about 2^-52 of at most 1E-6, is far inside
//   the margin.
// - The multiple. For n < 2^48 the model's v rounds n / 100 to 64 bits and
//   then to a double; that is the correctly rounded n / 100 (one division
//   here), because n / 100 never lies on or within 2^-12 of a unit in the
//   last place of a midpoint between doubles: n / 100 - m for a midpoint m
//   is an integer multiple of 2^(e-53) / 100 and cannot be zero (100 holds
//   only two factors 2). The snap changes nothing: v's tolerance stays below
//   2^48 / 100 * 2^-49 * (1 + 2^-51) < 0.005, while a non-integral v lies at
//   least 0.01 from every integer.
// - Lanes with q >= 2^48, missing lanes, and doubtful lanes go to the model;
//   below 2^48 the model's pass test (u below a * 2^-53) never holds. From
//   qd >= 2^54 on (so q >= 2^54 (1 - 2^-52)) the model gives x itself, by
//   its pass test or because the count reaches 2^53; so does this form.
// - The sign: the multiple gets the sign bit of a negative x (so a negative
//   x that rounds to 0 gives -0, as the model's product by -1 does); -0
//   gives +0.
//
// Internal linkage (see lanes_sse41.h).
#pragma once

#include <cstdint>

#include "frame/double_bits.h"
#include "numeric/constants.h"

namespace {

template <class L>
struct HundredthLanes {
    using V = typename L::V;

    static constexpr std::uint64_t LARGEST_COUNT_BITS = 0x42F0'0000'0000'0000;  // 2^48
    static constexpr std::uint64_t KEEP_X_COUNT_BITS = 0x4350'0000'0000'0000;   // 2^54
    static constexpr std::uint64_t MARGIN_SCALE_BITS = 0x3C30'0000'0000'0000;  // 2^-60
    static constexpr std::uint64_t MARGIN_FLOOR_BITS = 0x3D20'0000'0000'0000;  // 2^-45

    // The rounded multiples of x (no lane missing), and the lanes the model
    // must compute itself.
    static V round(V x, V& to_model) { return round(x, L::splat(100.0), L::splat_bits(kav::HUNDREDTH_BITS), to_model); }

    // The same for the unit u whose multiple is n / m (m a lane of integers).
    static V round(V x, V m, V u, V& to_model) {
        V keep_x, n;
        count(x, m, u, to_model, keep_x, n);
        return finish(x, keep_x, L::div(n, m));
    }

    // The same for an integral unit u > 1, whose multiple the model forms as
    // round53(round64(n * u)), given inverse = 1/u rounded. The count: qd is
    // a * inverse, within 2^-51 of q, so r = a - qd * u is at most q * 2^-52
    // in size and r * inverse differs from r / u by 2^-52 of it: the terms of
    // the fraction stay below 3, and the margin holds as for n / m. The
    // multiple: p = n * u rounded once and e = n * u - p, exact by the fused
    // multiply-subtract. Rounding first to 64 bits gives another double only
    // when the 64-bit value is a midpoint between doubles, so only when |e|
    // lies within 2^-12 units in the last place of p of one half of one:
    // such lanes (|e| >= (1/2 - 2^-12) ulp), and products from 2^1023 up
    // (which may leave the range), go to the model.
    static V round_multiple(V x, V inverse, V u, V& to_model) {
        V keep_x, n;
        count(x, inverse, u, to_model, keep_x, n);
        const V p = L::mul(n, u);
        const V e = L::fms(n, u, p);
        const V ulp = L::ulp(p);
        const V near_midpoint = L::le(L::mul(ulp, L::splat_bits(NEAR_HALF_BITS)), L::abs(e));
        const V doubtful = L::and_(L::or_(near_midpoint, L::le(L::splat_bits(TWO_1023_BITS), p)), L::ne(n, L::zero()));
        to_model = L::or_(to_model, L::andnot(keep_x, doubtful));
        return finish(x, keep_x, p);
    }

    static constexpr std::uint64_t NEAR_HALF_BITS = 0x3FDF'FC00'0000'0000;  // 1/2 - 2^-12
    static constexpr std::uint64_t TWO_1023_BITS = 0x7FE0'0000'0000'0000;

    // The count n of units (scale = m, or 1/u rounded), the lanes whose x
    // stays as it is, and those for the model.
    static void count(V x, V scale, V u, V& to_model, V& keep_x, V& n) {
        const V sign = L::splat_bits(kav::SIGN_MASK);
        const V a = L::andnot(sign, x);
        const V qd = L::mul(a, scale);
        const V r = L::fnma(qd, u, a);  // a - qd * u, rounded once
        const V k = L::floor(qd);
        const V f = L::min(L::mul(qd, L::splat_bits(kav::ROUND_FUZZ_BITS)), L::splat_bits(kav::ROUND_FUZZ_CAP_BITS));
        const V fraction = L::add(L::add(L::sub(qd, k), L::mul(r, scale)), L::add(L::splat(0.5), f));
        const V whole = L::floor(fraction);
        const V margin = L::fma(qd, L::splat_bits(MARGIN_SCALE_BITS), L::splat_bits(MARGIN_FLOOR_BITS));
        const V near_integer = L::le(L::abs(L::sub(fraction, L::round_nearest(fraction))), margin);
        keep_x = L::le(L::splat_bits(KEEP_X_COUNT_BITS), qd);
        to_model = L::andnot(keep_x, L::or_(near_integer, L::le(L::splat_bits(LARGEST_COUNT_BITS), qd)));
        n = L::add(k, whole);
    }

    // The multiple v with the sign of a negative x, or x itself.
    static V finish(V x, V keep_x, V v) {
        const V sign = L::splat_bits(kav::SIGN_MASK);
        const V negative = L::and_(L::and_(x, sign), L::ne(x, L::zero()));
        return L::select(keep_x, x, L::or_(v, negative));
    }
};

}  // namespace
