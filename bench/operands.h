// The operands every benchmark walks through, the same on every build.
//
// A fixed-seed pool of mixed values (both signs, magnitudes from 1E-3 to
// 1E6, values within 1E-13 of integers and of halves, exact integers,
// decimals with two or three places, a few values from 1E9 to 1E17), and a
// pool of divisors for the remainder. The pool is far larger than a batch: a
// branch predictor that sees the same few thousand operands over and over
// learns their branches by heart, and branchy code then looks faster than it
// is on fresh data.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kav::bench {

// splitmix64: a fixed sequence on every platform and library.
struct Generator {
    std::uint64_t state;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E37'79B9'7F4A'7C15);
        z = (z ^ (z >> 30)) * 0xBF58'476D'1CE4'E5B9;
        z = (z ^ (z >> 27)) * 0x94D0'49BB'1331'11EB;
        return z ^ (z >> 31);
    }
    double uniform() { return static_cast<double>(next() >> 11) * 0x1p-53; }  // [0, 1)
    double log_uniform(double lo_exp10, double hi_exp10) {
        return std::pow(10.0, lo_exp10 + (hi_exp10 - lo_exp10) * uniform());
    }
    bool coin() { return (next() & 1) != 0; }
};

inline constexpr std::uint64_t VALUE_SEED = 0x6B61'7677'756D'6F64;
inline constexpr std::uint64_t DIVISOR_SEED = 0x0D1F'1D0B'EE5E'ED01;

// Mixed values for the single-value functions, the dividends and the values
// rounded to a unit. No zeros and nothing missing: every call takes a
// computing path.
inline std::vector<double> make_values(std::size_t count, std::uint64_t seed = VALUE_SEED) {
    Generator g{seed};
    std::vector<double> v(count);
    for (double& x : v) {
        unsigned kind = static_cast<unsigned>(g.next() % 16);
        double m;
        if (kind < 6) {  // anything, log-uniform over 1E-3 .. 1E6
            m = g.log_uniform(-3, 6);
        } else if (kind < 8) {  // within 1E-13 of an integer
            double n = std::floor(g.log_uniform(0, 4));
            m = n + (g.uniform() * 2 - 1) * 1e-13;
        } else if (kind < 9) {  // within 1E-13 of a half
            double n = std::floor(g.log_uniform(0, 4));
            m = n + 0.5 + (g.uniform() * 2 - 1) * 1e-13;
        } else if (kind < 11) {  // exact integers
            m = std::floor(g.log_uniform(0, 6));
        } else if (kind < 15) {  // decimals with two or three places
            double places = g.coin() ? 100.0 : 1000.0;
            m = std::floor(g.log_uniform(0, 6) * places) / places;
            if (m == 0) m = 1 / places;
        } else {  // large: 1E9 .. 1E17, some beyond 2^53
            m = g.log_uniform(9, 17);
        }
        x = g.coin() ? -m : m;
    }
    return v;
}

// Divisors for the remainder: both signs, 0.1 .. 1000, a third of them small
// integers.
inline std::vector<double> make_divisors(std::size_t count, std::uint64_t seed = DIVISOR_SEED) {
    Generator g{seed};
    std::vector<double> v(count);
    for (double& y : v) {
        double m = (g.next() % 3 == 0) ? static_cast<double>(2 + g.next() % 30) : g.log_uniform(-1, 3);
        y = g.coin() ? -m : m;
    }
    return v;
}

// The same values, all positive: square roots are timed inside their domain.
inline std::vector<double> magnitudes_of(std::vector<double> v) {
    for (double& x : v) x = std::fabs(x);
    return v;
}

}  // namespace kav::bench
