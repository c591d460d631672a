// What the module's functions are timed against: the C library's nearest
// functions, and the usual one-line forms of the rest, all called through
// volatile pointers, so that the compiler cannot know where they lead and
// every call is an indirect call, nothing inlined or folded.
#pragma once

#include <cmath>

namespace kav::bench {

using Libm1 = double (*)(double);
using Libm2 = double (*)(double, double);

[[gnu::noinline]] inline double reciprocal(double x) { return 1.0 / x; }
[[gnu::noinline]] inline double sign_of(double x) { return x == 0 ? 0.0 : std::copysign(1.0, x); }
[[gnu::noinline]] inline double round_to_unit(double x, double u) { return std::round(x / u) * u; }

inline Libm1 volatile libm_ceil = &::ceil;
inline Libm1 volatile libm_floor = &::floor;
inline Libm1 volatile libm_round = &::round;
inline Libm1 volatile libm_trunc = &::trunc;
inline Libm1 volatile libm_fabs = &::fabs;
inline Libm1 volatile libm_sqrt = &::sqrt;
inline Libm2 volatile libm_fmod = &::fmod;
inline Libm1 volatile ref_recip = &reciprocal;
inline Libm1 volatile ref_sign = &sign_of;
inline Libm2 volatile ref_round_unit = &round_to_unit;

}  // namespace kav::bench
