// Rounding to the unit 0.01 on lanes of doubles (lanes_avx2.h, with FMA),
// exactly as the model rounds (numeric/round_unit.h), for every lane it
// accepts; the others go to the model. The same form serves every unit u
// whose multiple the model builds as n / m for an integer 1 <= m <= 2^10
// (numeric/direct/unit_constants.h: the units 1, 0.01, and those below 1 whose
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
// q = a / u, the count n = floor(q + 1/2 + f) with f = min(q * 1E-12, 1E-6)
// up to q = 2^49 and half up above (each step rounded to 64 bits), the
// multiple v = n / 100 (to 64 bits), snaps v to an integer within its
// tolerance, and stores v with the sign of x. Here:
//
// - The count. Q = a / u is qd + r / u, with qd = a * 100 rounded and
//   r = a - qd * u (fused, so r carries Q's low bits; its own rounding is
//   2^-53 of a small r). qd lies within q 2^-49 + 1/2 of Q (m u is 1 within
//   2^-49), so |r / u| stays below q 2^-49 + 1/2 (below 17 up to 2^53), and
//   r * m differs from it by 2^-49 of that. The estimate t = k + ((qd - k)
//   + r * m + h), k = floor(qd), h = min(1/2 + qd 1E-12, 1/2 + 1E-6)
//   rounded once (fused; the min of the rounded sums is the rounded sum
//   of the min, rounding being monotone: within 2^-53 of 1/2 + f), differs
//   from the exact Q + 1/2 + f by less than 2^-48 + q 2^-97 (qd - k is
//   exact; r's rounding is within 2^-52 (q 2^-49 + 1), r * m is fused into
//   its sum with qd - k, and the two sums stay below q 2^-49 + 3 in size,
//   so each rounds by at most 2^-53 of that), and the
//   model's sum from it by at most three roundings to 64 bits, each at most
//   2^-64 of a value below q + 2, so by less than 2^-62 (q + 1) in all.
//   Where t lies farther than qd * 2^-60 + 2^-45 from every integer (four
//   times the model's share at least, since qd is within q 2^-49 + 1/2 of
//   q), floor(t) is the model's count; a lane whose t lies nearer is
//   doubtful and goes to the model. (A value like 2.675, whose count sits on
//   a half, lies about q * 1E-12 above the integer: the tolerance itself.)
//   f is formed from qd instead of the model's q; the difference, about
//   2^-49 of at most 1E-6, is far inside the margin. Above 2^49 the model
//   rounds q half up without a tolerance; from 2^48 on that is the same
//   count (q's last bit is 2^-15 or more, f at most 1E-6 below half of it,
//   so q + (1/2 + f) rounds to q + 1/2 exactly), so f is kept throughout.
// - The multiple. The model's v rounds n / 100 to 64 bits and then to a
//   double; that is the correctly rounded n / 100 (one division here),
//   because for n < 2^53 n / 100 never lies on or within 2^-12 of a unit in
//   the last place of a midpoint between doubles: n / 100 - c for a midpoint
//   c is an integer multiple of 2^(e-53) / 100 and cannot be zero (100 holds
//   only two factors 2, and n / 100 < 2^47).
// - The integer snap. Below n = 2^48 it changes nothing: v's tolerance
//   s = v 2^-49 (1 + 2^-51) stays below 1 / (2m), while a non-integral v
//   lies at least 1/m from every integer. From there on (the snap of large
//   multiples: 6000000000000.01 to 0.01 gives 6E12) v moves to the integer J
//   nearest it when |v - J| <= s: floor(v + s) is J when v lies below J
//   within s and J otherwise, and then j + s >= v holds exactly when
//   |v - J| <= s (s held below 1/4 by sending v >= 2^47 to the model), up to
//   the model's four roundings, each within v 2^-64. |v - J| is |r| / m with
//   r = n - J m (exact by the fused form: a small integer), so the test is
//   |r| 2^49 <= n (1 + 2^-51) up to 2^-12 of n: |r| 2^49 below
//   n (1 - 2^-10) snaps, above n (1 + 2^-10) keeps v, and between is
//   doubtful (n 2^-10 and |r| 2^49 are exact, so a contracted n - n 2^-10
//   is the same, and the bounds' roundings are 2^-53 of n). Below
//   2^48 the test keeps v (|r| >= 1) or finds r = 0 (v = J), so it runs on
//   every lane of a register that holds a count from 2^48 up, and on no
//   other.
// - Lanes with qd from 2^53 - 64 up to 2^53 + 64, missing lanes, and
//   doubtful lanes go to the model; below 2^53 - 48 (so q below it) the
//   model's pass test (u below a * 2^-53 (1 + 2^-51)) never holds. From
//   qd >= 2^53 + 64 on (so a / u >= 2^53 + 47, qd being within
//   q 2^-49 + 1/2 of it) the model gives x itself, by its pass test or
//   because its quotient reaches 2^53; so does this form.
// - A column leaves to its scalar form the lanes whose qd reaches `limit`
//   (below 2^53 + 64), 2^53 - 64 or less. With the limit 2^49 - 2^40 (the
//   columns' DIVIDE_LIMIT for m >= 2) no lane keeps a count from
//   2^49 (1 - 2^-10) up (n is k + floor(fraction), at most qd + 2), and
//   below that the snap never acts: it needs |r| 2^49 <= n (1 + 2^-51) up
//   to 2^-12 of n (above), which a nonzero |r| >= 1 cannot meet, and r = 0
//   is v = J already. So no lane needs the snap, and the columns leave it
//   out (round<false>): a column of mixed magnitudes then runs no branch
//   that depends on them (the scalar form's divide_snap,
//   numeric/direct/round_unit.h, decides the larger counts). With m = 1 the
//   multiple is the count, an integer, which the snap leaves as it is.
// - The sign: the multiple gets the sign bit of a negative x (so a negative
//   x that rounds to 0 gives -0, as the model's product by -1 does); -0
//   gives +0 (x < 0 is false for it).
//
// Internal linkage (numeric/lanes/lanes.h).
#pragma once

#include <cstdint>

#include "numeric/double_bits.h"
#include "numeric/constants.h"
#include "numeric/lanes/lanes.h"

namespace {

template <class L>
struct HundredthLanes {
    using V = typename L::V;

    static constexpr std::uint64_t LARGEST_COUNT_BITS = 0x433F'FFFF'FFFF'FFC0;  // 2^53 - 64
    static constexpr std::uint64_t DIVIDE_LIMIT_BITS = 0x42FF'F000'0000'0000;   // 2^49 - 2^40
    static constexpr std::uint64_t HALF_AND_CAP_BITS = 0x3FE0'0002'18DE'F417;   // 1/2 + 1E-6, rounded
    static constexpr std::uint64_t KEEP_X_COUNT_BITS = 0x4340'0000'0000'0020;   // 2^53 + 64
    static constexpr std::uint64_t SNAP_LIMIT_BITS = 0x42E0'0000'0000'0000;     // 2^47
    static constexpr std::uint64_t SNAP_FREE_BITS = 0x42F0'0000'0000'0000;      // 2^48
    static constexpr std::uint64_t REACH_BITS = 0x4300'0000'0000'0000;          // 2^49
    static constexpr std::uint64_t REACH_MARGIN_BITS = 0x3F50'0000'0000'0000;   // 2^-10
    static constexpr std::uint64_t MARGIN_SCALE_BITS = 0x3C30'0000'0000'0000;  // 2^-60
    static constexpr std::uint64_t MARGIN_FLOOR_BITS = 0x3D20'0000'0000'0000;  // 2^-45
    // A value rounded alone, under the caller's flags (a face of one value,
    // whose host may look at them), takes the form only below 2^1000: above,
    // x * 100 would overflow near the top of the range, which raises the
    // overflow flag (and an infinity minus itself the invalid one). Below it
    // the form raises at most the precision and denormal-operand flags. A
    // column sets its own state and puts the caller's back, so it needs no
    // such limit.
    static constexpr std::uint64_t ONE_VALUE_LIMIT_BITS = 0x7E70'0000'0000'0000;  // 2^1000

    // The rounded multiples of x (no lane missing), and the lanes the model
    // must compute itself.
    KAV_LANES_TARGET static V round(V x, V& to_model) {
        return round<true>(x, L::splat(100.0), L::splat_bits(kav::HUNDREDTH_BITS), L::splat_bits(LARGEST_COUNT_BITS),
                           to_model);
    }

    // The same for the unit u whose multiple is n / m (m a lane of integers),
    // the lanes whose qd reaches `limit` left to the caller (divide_limit).
    // Without `Snap` no lane may keep a count that the snap can move (a
    // limit of divide_limit, or m = 1).
    template <bool Snap>
    KAV_LANES_TARGET static V round(V x, V m, V u, V limit, V& to_model) {
        V keep_x, n;
        count(x, m, u, limit, to_model, keep_x, n);
        const V v = L::div(n, m);
        if constexpr (!Snap) return finish(x, keep_x, v);
        const V settled = L::or_(keep_x, to_model);  // lanes whose result is not v's
        if (L::lanes_set(L::andnot(settled, L::le(L::splat_bits(SNAP_FREE_BITS), n))) == 0) return finish(x, keep_x, v);
        const V j = L::round_nearest(v);
        const V r = L::fnma(j, m, n);  // n - j m, exact
        const V reach = L::mul(L::abs(r), L::splat_bits(REACH_BITS));
        const V spread = L::mul(n, L::splat_bits(REACH_MARGIN_BITS));
        const V snaps = L::lt(reach, L::sub(n, spread));
        const V unsure = L::and_(L::le(L::sub(n, spread), reach), L::le(reach, L::add(n, spread)));
        const V beyond = L::and_(L::le(L::splat_bits(SNAP_LIMIT_BITS), v), L::ne(m, L::splat(1.0)));
        const V doubtful = L::or_(L::and_(unsure, L::ne(r, L::zero())), beyond);
        to_model = L::or_(to_model, L::andnot(keep_x, doubtful));
        return finish(x, keep_x, L::select(snaps, j, v));
    }

    // The limit for a column's scalar form: from 2^49 - 2^40 on for m >= 2,
    // short of where the snap may act (see above).
    KAV_LANES_TARGET static V divide_limit(std::uint64_t m) { return L::splat_bits(m == 1 ? LARGEST_COUNT_BITS : DIVIDE_LIMIT_BITS); }

    // The same for an integral unit u > 1, whose multiple the model forms as
    // round53(round64(n * u)), given inverse = 1/u rounded. The count: qd is
    // a * inverse, within q 2^-51 + 1/2 of q, so r / u = q - qd is at most
    // that in size (below 5 up to 2^53) and r * inverse differs from it by
    // 2^-52 of it: the terms of the fraction stay smaller than for n / m, and
    // the margin holds as there. The
    // multiple: p = n * u rounded once and e = n * u - p, exact by the fused
    // multiply-subtract. Rounding first to 64 bits gives another double only
    // when the 64-bit value is a midpoint between doubles, so only when |e|
    // lies within 2^-12 units in the last place of p of one half of one:
    // such lanes (|e| >= (1/2 - 2^-12) ulp), and products from 2^1023 up
    // (which may leave the range), go to the model.
    KAV_LANES_TARGET static V round_multiple(V x, V inverse, V u, V& to_model) {
        V keep_x, n;
        count(x, inverse, u, L::splat_bits(LARGEST_COUNT_BITS), to_model, keep_x, n);
        const V p = L::mul(n, u);
        const V e = L::fms(n, u, p);
        const V near_midpoint = L::le(L::mul(L::last_place(p), L::splat_bits(NEAR_HALF_BITS)), L::abs(e));
        const V doubtful = L::and_(L::or_(near_midpoint, L::le(L::splat_bits(TWO_1023_BITS), p)), L::ne(n, L::zero()));
        to_model = L::or_(to_model, L::andnot(keep_x, doubtful));
        return finish(x, keep_x, p);
    }

    // The same for a unit u whose multiple takes the decimal clean-up (a
    // non-integral u > 1, or a u < 1 not the reciprocal of an integer: 0.3,
    // 2.5), given inverse = 1/u rounded; the count as for round_multiple.
    // The model forms v = round64(n u), w = round64(v 10000),
    // h = min(round64(w 2^-49 (1 + 2^-51)), 1/2), k = floor(round64(w + h)),
    // and if round64(k + h) >= w the multiple round64(round53(k) / 10000),
    // else v; then stores it. With K the integer nearest w and D = |w - K|
    // (numeric/direct/round_unit.h, clean_up_bits, has the argument): for
    // w < 2^47 the multiple is K / 10000 when D <= h and v otherwise, up to
    // roundings within 2^-15 of h; for 2^48 <= w < 2^62 it is K / 10000.
    // Here, exactly: n u = p + e (fused), p 10000 = wp + ew (fused); the
    // model's w is within 2^-63 of it, so D is (wp - K) + (ew + e 10000)
    // (wp - K exact, the rest below 2^-51 of w and rounded twice) within
    // 2^-62 of w, and h is wp 2^-49 within 2^-50 of it: D below
    // h (1 - 2^-8) cleans up, above h (1 + 2^-8) keeps v, between is
    // doubtful. For 2^48 (1 + 2^-10) <= wp < 2^52 the lane cleans up to the
    // nearest K unless D lies within 2^-8 of 1/2 (where the model's tie
    // could go either way); from 2^47 (1 - 2^-10) to 2^48 (1 + 2^-10), and
    // from 2^52 up, the lane goes to the model.
    //   The cleaned multiple: K < 2^52 is its own double, and K / 10000 to 64
    // bits then to 53 is the correctly rounded K / 10000 (one division
    // here): with c = (2i + 1) 2^(e-53) a midpoint between doubles near it,
    // K - 10000 c = (K 2^(49-e) - 625 (2i + 1)) 2^(e-49) has an odd
    // numerator (e <= 39), so K / 10000 lies at least 2^(e-49) / 10000, more
    // than 2^-11 units in the last place, from every midpoint, farther than
    // the 64-bit rounding moves it.
    // The kept v: p, unless |e| >= (1/2 - 2^-12) ulp(p), as round_multiple.
    // Contraction: every product that meets a sum here is either written as
    // a fused form or a product by a power of two (exact), so a compiler
    // that fuses a multiplication into an addition changes no result.
    KAV_LANES_TARGET static V round_clean_up(V x, V inverse, V u, V& to_model) {
        V keep_x, n;
        count(x, inverse, u, L::splat_bits(LARGEST_COUNT_BITS), to_model, keep_x, n);
        const V ten_thousand = L::splat(10000.0);
        const V p = L::mul(n, u);
        const V e = L::fms(n, u, p);
        const V wp = L::mul(p, ten_thousand);
        const V ew = L::fms(p, ten_thousand, wp);
        const V k = L::round_nearest(wp);
        const V d = L::abs(L::add(L::sub(wp, k), L::fma(e, ten_thousand, ew)));
        const V h = L::mul(wp, L::splat_bits(REACH_SCALE_BITS));
        const V spread = L::mul(h, L::splat_bits(CLEAN_MARGIN_BITS));
        const V low = L::lt(wp, L::splat_bits(LOW_END_BITS));
        const V high = L::and_(L::le(L::splat_bits(HIGH_START_BITS), wp), L::lt(wp, L::splat_bits(HIGH_END_BITS)));
        const V cleans = L::or_(L::and_(low, L::lt(d, L::sub(h, spread))),
                                L::and_(high, L::lt(d, L::splat_bits(NEAR_TIE_BITS))));
        const V keeps = L::and_(low, L::lt(L::add(h, spread), d));
        const V c = L::div(k, ten_thousand);
        const V p_near = L::le(L::mul(L::last_place(p), L::splat_bits(NEAR_HALF_BITS)), L::abs(e));
        const V sure = L::or_(cleans, L::andnot(p_near, keeps));
        const V doubtful = L::andnot(sure, L::ne(n, L::zero()));
        to_model = L::or_(to_model, L::andnot(keep_x, doubtful));
        return finish(x, keep_x, L::select(cleans, c, p));
    }

    static constexpr std::uint64_t REACH_SCALE_BITS = 0x3CE0'0000'0000'0000;  // 2^-49
    static constexpr std::uint64_t CLEAN_MARGIN_BITS = 0x3F70'0000'0000'0000;  // 2^-8
    static constexpr std::uint64_t LOW_END_BITS = 0x42DF'F800'0000'0000;      // 2^47 (1 - 2^-10)
    static constexpr std::uint64_t HIGH_START_BITS = 0x42F0'0400'0000'0000;   // 2^48 (1 + 2^-10)
    static constexpr std::uint64_t HIGH_END_BITS = 0x4330'0000'0000'0000;     // 2^52
    static constexpr std::uint64_t NEAR_TIE_BITS = 0x3FDF'C000'0000'0000;     // 1/2 - 2^-8

    static constexpr std::uint64_t NEAR_HALF_BITS = 0x3FDF'FC00'0000'0000;  // 1/2 - 2^-12
    static constexpr std::uint64_t TWO_1023_BITS = 0x7FE0'0000'0000'0000;

    // The count n of units (scale = m, or 1/u rounded), the lanes whose x
    // stays as it is, and those for the model (doubtful, or qd from `limit`
    // on).
    KAV_LANES_TARGET static void count(V x, V scale, V u, V limit, V& to_model, V& keep_x, V& n) {
        const V sign = L::splat_bits(kav::SIGN_MASK);
        const V a = L::andnot(sign, x);
        const V qd = L::mul(a, scale);
        const V r = L::fnma(qd, u, a);  // a - qd * u, rounded once
        const V k = L::floor(qd);
        // 1/2 + f rounded once (the least of the rounded sums is the rounded
        // sum of the least), and r * m fused into the sum: each only removes
        // a rounding from the estimate (see above)
        const V half_f = L::min(L::fma(qd, L::splat_bits(kav::ROUND_FUZZ_BITS), L::splat(0.5)),
                                L::splat_bits(HALF_AND_CAP_BITS));
        const V fraction = L::add(L::fma(r, scale, L::sub(qd, k)), half_f);
        const V whole = L::floor(fraction);
        const V margin = L::fma(qd, L::splat_bits(MARGIN_SCALE_BITS), L::splat_bits(MARGIN_FLOOR_BITS));
        const V near_integer = L::le(L::abs(L::sub(fraction, L::round_nearest(fraction))), margin);
        keep_x = L::le(L::splat_bits(KEEP_X_COUNT_BITS), qd);
        to_model = L::andnot(keep_x, L::or_(near_integer, L::le(limit, qd)));
        n = L::add(k, whole);
    }

    // The multiple v with the sign of a negative x, or x itself.
    KAV_LANES_TARGET static V finish(V x, V keep_x, V v) {
        const V sign = L::splat_bits(kav::SIGN_MASK);
        const V negative = L::and_(sign, L::lt(x, L::zero()));
        return L::select(keep_x, x, L::or_(v, negative));
    }
};

}  // namespace
