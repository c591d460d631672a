// What the module's functions are timed against: the C library's nearest
// functions, and the usual one-line forms of the rest, all called through
// volatile pointers, so that the compiler cannot know where they lead and
// every call is an indirect call, nothing inlined or folded.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

namespace kav::bench {

using Libm1 = double (*)(double);
using Libm2 = double (*)(double, double);

[[gnu::noinline]] inline double reciprocal(double x) { return 1.0 / x; }
[[gnu::noinline]] inline double sign_of(double x) { return x == 0 ? 0.0 : std::copysign(1.0, x); }
[[gnu::noinline]] inline double round_to_unit(double x, double u) { return std::round(x / u) * u; }
// The `length` most significant bytes of x kept, the rest cleared (3 <= length <= 8).
[[gnu::noinline]] inline double keep_bytes(double x, double length) {
    const int dropped = 8 * (8 - static_cast<int>(length));
    return std::bit_cast<double>(std::bit_cast<std::uint64_t>(x) & (~std::uint64_t{0} << dropped));
}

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
inline Libm2 volatile ref_keep_bytes = &keep_bytes;

// A module function's partner, as the benchmarks time it beside the function.
struct Partner {
    const char* name;       // as the reports show it: "fabs", "round(x/u)*u"
    const char* benchmark;  // its benchmark, after the group: "libm_fabs"
    Libm1 volatile* one;    // a function of one operand,
    Libm2 volatile* two;    // or of two, given the module call's second operand
    double target;          // the x87 model may take at most this many times its time; 0: reported only
};

}  // namespace kav::bench
