// What the SQL benchmarks share: their options, their operands (mixed
// doubles as tables hold them) and the queries timed alternated.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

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

// --extension=PATH [--rows=N] [--rounds=R]; false with a message on a bad
// argument.
struct Options {
    std::string extension;
    long rows, rounds = 7;
};
inline bool parse_options(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--extension=", 0) == 0) o.extension = a.substr(12);
        else if (a.rfind("--rows=", 0) == 0) o.rows = std::stol(a.substr(7));
        else if (a.rfind("--rounds=", 0) == 0) o.rounds = std::stol(a.substr(9));
        else return std::fprintf(stderr, "unknown argument %s\n", a.c_str()), false;
    }
    return true;
}

// Each of `queries` timed by seconds(q), once to warm up and then in
// `rounds` rounds, each round starting at another query; the median of
// each, and the fastest and slowest in `low` and `high`.
template <typename Seconds>
std::vector<double> medians(int queries, long rounds, Seconds seconds, std::vector<double>* low = nullptr,
                            std::vector<double>* high = nullptr) {
    std::vector<std::vector<double>> t(queries);
    for (int q = 0; q < queries; ++q) seconds(q);
    for (long r = 0; r < rounds; ++r)
        for (int k = 0; k < queries; ++k) {
            const int q = static_cast<int>((k + r) % queries);
            t[q].push_back(seconds(q));
        }
    std::vector<double> m;
    for (auto& v : t) {
        std::sort(v.begin(), v.end());
        m.push_back(v[v.size() / 2]);
        if (low) low->push_back(v.front());
        if (high) high->push_back(v.back());
    }
    return m;
}

}  // namespace kav::bench
