// The operands every benchmark of the module walks through, the same on
// every platform: fixed-seed pools of mixed values, divisors and units, and
// an argument block laid out as the native host lays it out.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "frame/function_table.h"
#include "frame/host_layout.h"

namespace kav::bench {

inline constexpr std::size_t BATCH = 4096;             // calls per timed batch
inline constexpr std::size_t DEFAULT_POOL = 1u << 20;  // operands walked through, a multiple of BATCH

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

// Mixed values for the single-value functions, the dividends and the values
// rounded to a unit: both signs, magnitudes from 1E-3 to 1E6, values within
// 1E-13 of integers and of halves, exact integers, decimals with two or
// three places, a few values from 1E9 to 1E17. No zeros and nothing
// missing: every call takes a computing path.
inline std::vector<double> make_values(std::size_t pool, std::uint64_t seed = 0x6B61'7677'756D'6F64) {
    Generator g{seed};
    std::vector<double> v(pool);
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

// The same magnitudes, all positive: square roots are timed inside their
// domain.
inline std::vector<double> make_magnitudes(const std::vector<double>& values) {
    std::vector<double> m = values;
    for (double& x : m) x = std::fabs(x);
    return m;
}

// Divisors for the remainder: both signs, 0.1 .. 1000, a third of them small
// integers.
inline std::vector<double> make_divisors(std::size_t pool, std::uint64_t seed = 0x0D1F'1D0B'EE5E'ED01) {
    Generator g{seed};
    std::vector<double> v(pool);
    for (double& y : v) {
        double m = (g.next() % 3 == 0) ? static_cast<double>(2 + g.next() % 30) : g.log_uniform(-1, 3);
        y = g.coin() ? -m : m;
    }
    return v;
}

inline constexpr double UNIT_HUNDREDTH = 0.01;
inline constexpr double UNIT_ONE = 1.0;

// An argument block laid out as the native host lays it out.
struct ArgBlock {
    alignas(16) unsigned char bytes[64] = {};

    ArgBlock(std::int32_t count, const double* first, const double* second) {
        std::memcpy(bytes + NativeHostLayout::block_arg_count, &count, sizeof count);
        set_first(first);
        set_second(second);
    }
    void set_first(const double* p) { std::memcpy(bytes + NativeHostLayout::block_first_arg, &p, sizeof p); }
    void set_second(const double* p) { std::memcpy(bytes + NativeHostLayout::block_second_arg, &p, sizeof p); }
    void* address() { return bytes; }
};

// The calls of the module that the benchmarks time: each slot in its
// calling form, on a pool of operands; the multi-argument slots with one
// unit for all calls, or (unit null) a divisor per call from the divisors.
enum class Pool { Values, Magnitudes };
struct ModuleCall {
    const char* name;  // group/function, as the reports name it
    unsigned slot;
    bool block;        // the multi-argument form
    Pool pool;
    std::int32_t count = 2;
    const double* unit = nullptr;
};

inline constexpr ModuleCall MODULE_CALLS[] = {
    {"integer/num_ceil", SLOT_CEIL, false, Pool::Values},
    {"integer/num_floor", SLOT_FLOOR, false, Pool::Values},
    {"integer/num_snap", SLOT_SNAP, false, Pool::Values},
    {"integer/num_int", SLOT_INT, false, Pool::Values},
    {"remainder/num_mod", SLOT_MOD, true, Pool::Values, 2, nullptr},
    {"round/num_round_u0.01", SLOT_ROUND, true, Pool::Values, 2, &UNIT_HUNDREDTH},
    {"round/num_round_u1", SLOT_ROUND, true, Pool::Values, 2, &UNIT_ONE},
    {"round/num_round_1arg", SLOT_ROUND, true, Pool::Values, 1, &UNIT_ONE},
    {"value/num_abs", SLOT_ABS, false, Pool::Values},
    {"value/num_sqrt", SLOT_SQRT, false, Pool::Magnitudes},
    {"value/num_recip", SLOT_RECIP, false, Pool::Values},
    {"value/num_sign", SLOT_SIGN, false, Pool::Values},
};

using ValueFn = std::int32_t (*)(double x, double* result);
using BlockFn = std::int32_t (*)(void* block, double* result);

// One batch of calls of a module function on the operands from xs (and ys
// for a divisor per call): the exclusive-or of the results' bits, the
// statuses ORed into status. The block is filled once, and only the
// operands' addresses change from call to call, as a host that walks a
// column does.
inline std::uint64_t call_batch(const FunctionTable& table, const ModuleCall& c, ArgBlock& block, const double* xs,
                                const double* ys, std::int32_t& status) {
    std::uint64_t sink = 0;
    if (!c.block) {
        const auto f = reinterpret_cast<ValueFn>(table.slots[c.slot]);
        for (std::size_t i = 0; i < BATCH; ++i) {
            double r;
            status |= f(xs[i], &r);
            sink ^= __builtin_bit_cast(std::uint64_t, r);
        }
    } else {
        const auto f = reinterpret_cast<BlockFn>(table.slots[c.slot]);
        for (std::size_t i = 0; i < BATCH; ++i) {
            block.set_first(xs + i);
            if (c.unit == nullptr) block.set_second(ys + i);
            double r;
            status |= f(block.address(), &r);
            sink ^= __builtin_bit_cast(std::uint64_t, r);
        }
    }
    return sink;
}

}  // namespace kav::bench
