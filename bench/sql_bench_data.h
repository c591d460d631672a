// The operands of the SQL benchmarks: mixed doubles as tables hold them.
#pragma once

#include <cstdint>
#include <cstring>

#include "cases/splitmix64.h"

namespace kav::bench {

// A decimal with 0 to 4 places in +-10^4 (the nearest double to it), as
// prices and measurements are, or one value in 64 of random bits (any
// finite double).
inline double mixed_double(SplitMix64& s) {
    const std::uint64_t r = s.next();
    if (r % 64 == 0) {
        std::uint64_t b;
        do b = s.next(); while ((b >> 52 & 0x7FF) == 0x7FF);
        double v;
        std::memcpy(&v, &b, sizeof v);
        return v;
    }
    static constexpr double POWER[] = {1, 10, 100, 1000, 10000};
    const double scale = POWER[(r >> 8 & 7) % 5];
    const double k = static_cast<double>(s.next() % static_cast<std::uint64_t>(2e4 * scale + 1)) - 1e4 * scale;
    return k / scale;
}

}  // namespace kav::bench
