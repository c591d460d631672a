// Inputs for the differential runs: one call of one slot (the call record
// of cases/call.h, under the host's usual control word), derived from a seed
// and the call's index alone, so that any call of a run can be made again on
// its own (same seed, same index).
#pragma once

#include <cstdint>

#include "cases/call.h"
#include "cases/splitmix64.h"

namespace kav::diff {

// The input of call `index` of the run with `seed`. With slot 0 the slot is
// drawn too (the more intricate functions more often); otherwise it is the
// given slot, 1 to 11.
Call generate(std::uint64_t seed, std::uint64_t index, unsigned slot = 0);

class Rng;

// The double `k` units in the last place from `bits` (crossing zero and the
// ends of the range as the order of values does).
std::uint64_t step_ulps(std::uint64_t bits, std::int64_t k);

// One of the values at which functions decide something: zeros,
// subnormals, the ends of the range, infinities, NaNs of every kind, and
// the neighbours of 1, 2^49, 2^52, 2^53, 2^63, 2^-1022 and 2^-1024; either
// sign.
std::uint64_t special_value(Rng& rng);

// Operands aimed at the decision points of the direct forms
// (numeric/direct/), a few units in the last place either side of each:
//   - integers n at every scale plus or minus the integer functions'
//     tolerance (and twice it), the tolerance itself, 1 less it, 2^52, 2^53;
//   - rounding to a unit: counts at a half less the count's tolerance and
//     at integers, moved by a few units of the count's margin (q * 2^-60);
//     counts near 2^48, 2^49 and 2^53; the common units and their
//     neighbours; units near the reciprocal of an integer; values whose
//     multiple of 0.01 lies within the integer snap's reach;
//   - remainders whose quotient's rounding to 64 bits carries up to the
//     next integer, quotients near 2^11 and 2^62, and zero remainders.
std::uint64_t integer_decision_operand(Rng& rng);
void round_decision_operands(Rng& rng, Call& in);
// For a unit with an odd significand: a value whose quotient by the unit
// lies within about 1E-6 of a half, mostly from 2^48 up.
std::uint64_t half_count_operand(Rng& rng, std::uint64_t unit);
void mod_decision_operands(Rng& rng, Call& in);

// For the columns with one unit for all (kav_round_ns), a value aimed at
// that unit's decision points in the vector forms: counts a few margins
// (q * 2^-60 + 2^-45) either side of a half less the tolerance and of an
// integer; counts near 2^48, 2^49 and 2^53 (the pass threshold of a tiny
// unit); integers of units a few units in the last place away; for a unit
// near 1/m, multiples n / m from 2^48 on at the integer snap's reach; for
// the decimal clean-up's units, multiples whose n * u * 10000 lies near an
// integer plus a half; the general mix otherwise. `unit` 0 stands for
// rounding without a unit (the unit 1).
std::uint64_t unit_column_operand(Rng& rng, std::uint64_t unit);
// Units drawn per column: tiny units (the pass test decides most values),
// units at the edge of the reciprocal of an integer m (|1/u - m| about
// m * 2^-49), and decimal units whose error lies about the clean-up's
// tolerance from the decimal (d (1 +- 2^-49) a few units away).
std::uint64_t tiny_unit(Rng& rng);
std::uint64_t reciprocal_edge(Rng& rng);
std::uint64_t clean_up_edge_unit(Rng& rng);
// A value whose square root lies within 2^-100 or so of a midpoint between
// doubles, so that its 64-bit root is the midpoint itself: (2k + 1)^2 is
// R modulo 2^55 (or 2^54) for a small R = 1 mod 8, and x the rest of it.
// Also squares of doubles and their neighbours.
std::uint64_t sqrt_midpoint_operand(Rng& rng);
// Operands whose root or reciprocal lies within a few units of 2^-64
// relative (the extended format's last place) of a midpoint between two
// doubles, on either side of it and of the extended roundings around it:
//   - square roots: x = (c^2 - d) / 2^k exactly, c the 54-bit integer of a
//     midpoint, d small (found by lifting a root of d modulo 2^k), so that
//     sqrt(x) lies about d / 2c below c;
//   - reciprocals: significands m whose 2^116 / m lies within 16 of a
//     64-bit integer whose low 11 bits are 2^10 (drawn until one does).
std::uint64_t sqrt_decision_operand(Rng& rng);
std::uint64_t recip_decision_operand(Rng& rng);

// A small fast generator (xoshiro256**) seeded through splitmix64
// (cases/splitmix64.h).
class Rng {
public:
    explicit Rng(std::uint64_t seed);
    std::uint64_t next();
    // Uniform in [0, n), n > 0.
    std::uint64_t below(std::uint64_t n) { return n <= 1 ? 0 : next() % n; }
    // Uniform in [lo, hi].
    std::int64_t between(std::int64_t lo, std::int64_t hi) {
        return lo + static_cast<std::int64_t>(below(static_cast<std::uint64_t>(hi - lo) + 1));
    }
    bool coin() { return next() >> 63; }
    // True with probability 1 / n.
    bool one_in(std::uint64_t n) { return below(n) == 0; }
    // Uniform in [0, 1).
    double unit() { return static_cast<double>(next() >> 11) * 0x1p-53; }

private:
    std::uint64_t s_[4];
};

}  // namespace kav::diff
