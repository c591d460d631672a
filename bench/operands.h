// The operands every benchmark of the module walks through, the same on
// every platform: fixed-seed pools of mixed values, divisors and units, an
// argument block laid out as the native host lays it out, and the calls
// timed, each with its partner (partners.h).
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bench/partners.h"
#include "cases/splitmix64.h"
#include "frame/function_table.h"
#include "frame/host_layout.h"

namespace kav::bench {

inline constexpr std::size_t BATCH = 4096;             // calls per timed batch
inline constexpr std::size_t DEFAULT_POOL = 1u << 20;  // operands walked through, a multiple of BATCH

// splitmix64 (cases/splitmix64.h), with the draws the pools make of it.
struct Generator : SplitMix64 {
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

// The calls of the module that the benchmarks time, each beside its
// partner: every function of the host's table (catalog/functions.h) in its
// calling form, on a pool of operands, some in more than one way; the
// multi-argument slots with one second operand for all calls, or (second
// null) a divisor per call from the divisors.
enum class Pool { Values, Magnitudes };
struct ModuleCall {
    const char* group;    // as the reports group it: value, integer, remainder, round, trunc_len
    unsigned slot;        // the function
    const char* variant;  // what sets the call apart from the function's others, or ""
    Pool pool;
    std::int32_t count;            // the block's argument count
    const double* second;          // the second operand of every call, or null
    Partner partner;
};

inline constexpr double LENGTH_FOUR = 4;

inline constexpr ModuleCall MODULE_CALLS[] = {
    {"integer", SLOT_CEIL, "", Pool::Values, 1, nullptr, {"ceil", "libm_ceil", &libm_ceil, nullptr, 2.0}},
    {"integer", SLOT_FLOOR, "", Pool::Values, 1, nullptr, {"floor", "libm_floor", &libm_floor, nullptr, 2.0}},
    {"integer", SLOT_SNAP, "", Pool::Values, 1, nullptr, {"round", "libm_round", &libm_round, nullptr, 2.0}},
    {"integer", SLOT_INT, "", Pool::Values, 1, nullptr, {"trunc", "libm_trunc", &libm_trunc, nullptr, 2.0}},
    {"remainder", SLOT_MOD, "", Pool::Values, 2, nullptr, {"fmod", "libm_fmod", nullptr, &libm_fmod, 2.0}},
    {"round", SLOT_ROUND, "u0.01", Pool::Values, 2, &UNIT_HUNDREDTH,
     {"round(x/u)*u", "ref_u0.01", nullptr, &ref_round_unit, 3.0}},
    {"round", SLOT_ROUND, "u1", Pool::Values, 2, &UNIT_ONE, {"round(x/u)*u", "ref_u1", nullptr, &ref_round_unit, 3.0}},
    {"round", SLOT_ROUND, "1arg", Pool::Values, 1, &UNIT_ONE, {"round", "libm_round", &libm_round, nullptr, 0}},
    {"trunc_len", SLOT_TRUNC_LEN, "l4", Pool::Values, 2, &LENGTH_FOUR,
     {"keep bytes", "ref_keep_bytes", nullptr, &ref_keep_bytes, 0}},
    {"value", SLOT_ABS, "", Pool::Values, 1, nullptr, {"fabs", "libm_fabs", &libm_fabs, nullptr, 0}},
    {"value", SLOT_SQRT, "", Pool::Magnitudes, 1, nullptr, {"sqrt", "libm_sqrt", &libm_sqrt, nullptr, 0}},
    {"value", SLOT_RECIP, "", Pool::Values, 1, nullptr, {"1/x", "ref_recip", &ref_recip, nullptr, 0}},
    {"value", SLOT_SIGN, "", Pool::Values, 1, nullptr, {"copysign", "ref_sign", &ref_sign, nullptr, 0}},
};

// Every function of the table is timed, each call with an argument count its
// function takes.
constexpr bool calls_are_complete() {
    for (const FunctionInfo& f : FUNCTIONS) {
        bool timed = false;
        for (const ModuleCall& c : MODULE_CALLS) timed = timed || c.slot == f.slot;
        if (!timed) return false;
    }
    for (const ModuleCall& c : MODULE_CALLS) {
        bool fits = false;
        for (const FunctionInfo& f : FUNCTIONS)
            fits = fits || (f.slot == c.slot && c.count >= f.fewest_operands && c.count <= f.most_operands);
        if (!fits) return false;
    }
    return true;
}
static_assert(calls_are_complete());

// The function's name in the module, and the call's variant after it:
// "round_u0.01".
inline std::string function_of(const ModuleCall& c) {
    std::string name = function_at(c.slot)->name;
    return *c.variant != '\0' ? name + "_" + c.variant : name;
}

// The call as the reports name it: "round/num_round_u0.01".
inline std::string call_name(const ModuleCall& c) { return std::string(c.group) + "/num_" + function_of(c); }

// The partner's benchmark as the reports name it: "round/ref_u0.01".
inline std::string partner_name(const ModuleCall& c) { return std::string(c.group) + "/" + c.partner.benchmark; }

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
    if (!is_block_slot(c.slot)) {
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
            if (c.second == nullptr) block.set_second(ys + i);
            double r;
            status |= f(block.address(), &r);
            sink ^= __builtin_bit_cast(std::uint64_t, r);
        }
    }
    return sink;
}

}  // namespace kav::bench
