// Random operands for the agreement test: a stream of doubles, the same on
// every machine for a seed and a name, drawn to reach the functions' decision
// points (decimals and their neighbours, values within the tolerance of an
// integer, units of every kind, special values) as well as plain random bits.
//
// The package draws them for its tests (kav_r_random_operands), and
// tools/generate.sh draws the same ones and computes the expected results
// with the C library (tools/r_data.cpp), so that only the digests of the
// results need to travel in the package.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cases/splitmix64.h"

namespace kav::r_operands {

using Stream = SplitMix64;

// A stream for a seed and a name (FNV-1a of the name): each variant of the
// test draws its own operands, whatever the others draw.
inline Stream stream_for(std::uint64_t seed, const char* name) {
    std::uint64_t h = 0xCBF2'9CE4'8422'2325;
    for (const char* p = name; *p != '\0'; ++p) h = (h ^ static_cast<unsigned char>(*p)) * 0x0000'0100'0000'01B3;
    Stream s{seed ^ h};
    s.next();
    return s;
}

inline double from_bits(std::uint64_t b) { return __builtin_bit_cast(double, b); }
inline std::uint64_t to_bits(double d) { return __builtin_bit_cast(std::uint64_t, d); }

inline constexpr std::uint64_t SPECIALS[] = {
    0x0000'0000'0000'0000,  // +0
    0x8000'0000'0000'0000,  // -0
    0x7FF0'0000'0000'07A2,  // R's NA
    0x7FF8'0000'0000'0000,  // NaN
    0x7FF0'0000'0000'0000,  // +Inf
    0xFFF0'0000'0000'0000,  // -Inf
    0x0000'0000'0000'0001,  // smallest subnormal
    0x0010'0000'0000'0000,  // smallest normal
    0x7FEF'FFFF'FFFF'FFFF,  // largest double
    0xFFEF'FFFF'FFFF'FFFF,
    0x3FE0'0000'0000'0000,  // 0.5
    0xBFE0'0000'0000'0000,
    0x3D71'9799'812D'FD69,  // the integer functions' tolerance
    0xBD71'9799'812D'FD69,
    0x4340'0000'0000'0000,  // 2^53
    0x4300'0000'0000'0000,  // 2^49
};

inline constexpr double UNITS[] = {0.01, 0.001, 0.05, 0.1, 0.25, 0.5, 1, 5, 1000, 0.3, 2.5, 1e-5,
                                   3e-5, 0.02, 0.005, 100, 10, 0.0001, 1.0 / 3, 7, 0.125, 1e-9};

inline constexpr double POWERS_OF_TEN[] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10};

inline double sign_of(std::uint64_t r, double v) { return (r >> 63) != 0 ? -v : v; }

// k / 10^d for k up to 10^10 and d up to 6: the nearest double to a decimal.
inline double decimal(Stream& s) {
    std::uint64_t r = s.next();
    double k = static_cast<double>(s.next() % static_cast<std::uint64_t>(POWERS_OF_TEN[1 + r % 10]));
    return sign_of(r, k / POWERS_OF_TEN[(r >> 8) % 7]);
}

// A few units in the last place away from v.
inline double nudged(Stream& s, double v) {
    std::uint64_t r = s.next();
    std::int64_t steps = static_cast<std::int64_t>(r % 9) - 4;
    std::uint64_t b = to_bits(v);
    if ((b & 0x7FF0'0000'0000'0000) == 0x7FF0'0000'0000'0000 || (b << 1) == 0) return v;
    return from_bits(b + static_cast<std::uint64_t>(steps));
}

// A double with a random significand and an exponent between 2^low and 2^high.
inline double magnitude(Stream& s, int low, int high) {
    std::uint64_t r = s.next();
    std::uint64_t exponent = static_cast<std::uint64_t>(1023 + low + static_cast<int>(r % static_cast<std::uint64_t>(high - low + 1)));
    return from_bits((r & 0x8000'0000'0000'0000) | exponent << 52 | (s.next() & 0x000F'FFFF'FFFF'FFFF));
}

// First operands.
inline double first(Stream& s) {
    std::uint64_t r = s.next();
    switch (r % 16) {
    case 0: return from_bits(s.next());
    case 1: return from_bits(SPECIALS[(r >> 8) % (sizeof SPECIALS / sizeof SPECIALS[0])]);
    case 2: case 3: case 4: case 5: case 6: return decimal(s);
    case 7: case 8: case 9: return nudged(s, decimal(s));
    case 10: case 11: case 12: {
        // An integer and the tolerance, a few units in the last place either way.
        double n = static_cast<double>(s.next() >> (19 + (r >> 8) % 45));
        double t = from_bits(SPECIALS[12]) * static_cast<double>((r >> 16) % 3);
        return sign_of(r, nudged(s, (r >> 20 & 1) != 0 ? n + t : n - t));
    }
    default: return magnitude(s, -40, 60);
    }
}

// Second operands: units, divisors and lengths of every kind.
inline double second(Stream& s) {
    std::uint64_t r = s.next();
    switch (r % 16) {
    case 0: return from_bits(s.next());
    case 1: return from_bits(SPECIALS[(r >> 8) % (sizeof SPECIALS / sizeof SPECIALS[0])]);
    case 2: case 3: return static_cast<double>((r >> 8) % 11) + ((r >> 16 & 1) != 0 ? 0.5 : 0.0);
    case 4: case 5: case 6: case 7: case 8: case 9: return UNITS[(r >> 8) % (sizeof UNITS / sizeof UNITS[0])];
    case 10: case 11: case 12: return decimal(s);
    default: return magnitude(s, -30, 30);
    }
}

// n first operands, then (when y is not null) n second operands.
inline void draw(std::uint64_t seed, const char* name, std::size_t n, double* x, double* y) {
    Stream s = stream_for(seed, name);
    for (std::size_t i = 0; i < n; ++i) x[i] = first(s);
    if (y != nullptr)
        for (std::size_t i = 0; i < n; ++i) y[i] = second(s);
}

}  // namespace kav::r_operands
