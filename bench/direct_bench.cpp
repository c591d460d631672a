// The direct forms per value against the models and the C library, side by
// side in one run (Google Benchmark): the C API's kav_ceil, kav_floor,
// kav_snap, kav_int, kav_mod, kav_round (units 0.01, 1, 0.05, 0.25, 5, 0.3, 2.5, 0.07)
// kav_round1, kav_sqrt and kav_recip, each with its direct form
// (numeric/direct/); the same functions of each model called directly
// (x87_*, soft_*: the per-call cost before the direct forms); and libm's
// floor, ceil, trunc, fmod, round(x * 100) / 100, sqrt and 1.0 / x. Square
// roots take the operands' magnitudes, to be timed inside their domain. Each benchmark calls one function on a batch of 4096
// of the mixed operands of bench/operands.h per iteration, through a
// volatile pointer. After the run, a summary of the ratios.
//
//   build/bench/direct_bench [--benchmark_* options]
#include <benchmark/benchmark.h>

#include <kavwumod/kavwumod.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/operands.h"

using V1 = std::int32_t (*)(double, double*);
using V2 = std::int32_t (*)(double, double, double*);

// Token pasting makes the names: the prefix soft gives soft_ceil, soft_mod and so on, with the
// same signatures as the C API so that all of them fit V1 or V2.
#define KAV_DECLARE_MODEL(prefix)                                \
    std::int32_t prefix##_ceil(double, double*);                 \
    std::int32_t prefix##_floor(double, double*);                \
    std::int32_t prefix##_snap(double, double*);                 \
    std::int32_t prefix##_int(double, double*);                  \
    std::int32_t prefix##_mod(double, double, double*);          \
    std::int32_t prefix##_round(double, double, double*);        \
    std::int32_t prefix##_round1(double, double*);             \
    std::int32_t prefix##_sqrt(double, double*);                 \
    std::int32_t prefix##_recip(double, double*);
// Expanded at global scope: inside the unnamed namespace below, these declarations would name
// other functions, local to this translation unit.
KAV_DECLARE_MODEL(x87)
KAV_DECLARE_MODEL(soft)

namespace {

using kav::bench::BATCH;

// Built at first use and then shared by reference, so the direct forms, the models and libm are
// timed on identical operands and the cost of making them falls outside the inner loops.
const std::vector<double>& values() {
    static const std::vector<double> v = kav::bench::make_values(kav::bench::DEFAULT_POOL);
    return v;
}
// Derived from values(), so the square roots see the same pool without its signs.
const std::vector<double>& magnitudes() {
    static const std::vector<double> v = kav::bench::make_magnitudes(values());
    return v;
}
// Asked for with the same pool size as values(), because two and libm2 read both arrays at one
// index and wrap it by the size of x alone.
const std::vector<double>& divisors() {
    static const std::vector<double> v = kav::bench::make_divisors(kav::bench::DEFAULT_POOL);
    return v;
}

// The usual idiom for two decimals: 1.234 becomes 123.4, then 123, then 1.23. It is the
// counterpart of round_u0.01.
double libm_round_hundredth(double x) { return std::round(x * 100) / 100; }
// The pointers are volatile so that the compiler can't tell the target and put an inline
// instruction in place of the call; libm then pays for a call as the library's functions do.
double (*volatile libm_floor)(double) = &::floor;
double (*volatile libm_ceil)(double) = &::ceil;
double (*volatile libm_trunc)(double) = &::trunc;
double (*volatile libm_fmod)(double, double) = &::fmod;
double (*volatile libm_hundredth)(double) = &libm_round_hundredth;
// A plain division wrapped in a function, so that it too is reached through a pointer.
double libm_reciprocal(double x) { return 1.0 / x; }
double (*volatile libm_sqrt)(double) = &::sqrt;
double (*volatile libm_recip)(double) = &libm_reciprocal;

// Times a one-operand function. The offset moves on by a batch per iteration and wraps at the end
// of the pool: with three batches it runs 0, BATCH, 2 * BATCH, 0. The pool's size must be a
// multiple of BATCH, or offset + i would pass its end.
void one(benchmark::State& state, V1 volatile f, bool positive) {
    const std::vector<double>& x = positive ? magnitudes() : values();
    std::size_t offset = 0;
    double r;
    for (auto _ : state) {
        // Read once per iteration: the target stays unknown to the compiler, but the inner loop
        // doesn't reload the pointer for each item.
        const V1 g = f;
        for (std::size_t i = 0; i < BATCH; ++i) {
            // The status is dropped, so operands that fail are timed along with the others.
            g(x[offset + i], &r);
            benchmark::DoNotOptimize(r);
        }
        offset = (offset + BATCH) % x.size();
    }
    // Gives the items_per_second counter from which Collect derives the time per item; without it
    // the benchmark would be absent from the summary.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * BATCH));
}

// Times a two-operand function. A nonzero unit is used for every item, as 0.05 in round_u0.05;
// zero means that the second operands come from divisors(), as for mod.
void two(benchmark::State& state, V2 volatile f, double unit) {
    const std::vector<double>& x = values();
    const std::vector<double>& y = divisors();
    std::size_t offset = 0;
    double r;
    for (auto _ : state) {
        const V2 g = f;
        for (std::size_t i = 0; i < BATCH; ++i) {
            g(x[offset + i], unit != 0 ? unit : y[offset + i], &r);
            benchmark::DoNotOptimize(r);
        }
        offset = (offset + BATCH) % x.size();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * BATCH));
}

// Like one, but the result comes back by value and no status is made. The default for positive is
// lost when the function is passed as a pointer, which is why main spells it out.
void libm1(benchmark::State& state, double (*volatile f)(double), bool positive = false) {
    const std::vector<double>& x = positive ? magnitudes() : values();
    std::size_t offset = 0;
    for (auto _ : state) {
        double (*g)(double) = f;
        for (std::size_t i = 0; i < BATCH; ++i) benchmark::DoNotOptimize(g(x[offset + i]));
        offset = (offset + BATCH) % x.size();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * BATCH));
}

void libm2(benchmark::State& state, double (*volatile f)(double, double)) {
    const std::vector<double>& x = values();
    const std::vector<double>& y = divisors();
    std::size_t offset = 0;
    for (auto _ : state) {
        double (*g)(double, double) = f;
        for (std::size_t i = 0; i < BATCH; ++i) benchmark::DoNotOptimize(g(x[offset + i], y[offset + i]));
        offset = (offset + BATCH) % x.size();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * BATCH));
}

// A row fills either the three one-operand pointers or the three two-operand ones and leaves the
// others null; main tells the kinds apart by api1.
struct Row {
    const char* name;
    V1 api1, x871, soft1;
    V2 api2, x872, soft2;
    double unit;
    bool positive = false;  // the operands' magnitudes
};

// The names serve as keys: main registers direct/, x87/ and soft/ followed by the name, and the
// summary looks the times up by the same strings.
const Row ROWS[] = {
    {"ceil", kav_ceil, x87_ceil, soft_ceil, nullptr, nullptr, nullptr, 0},
    {"floor", kav_floor, x87_floor, soft_floor, nullptr, nullptr, nullptr, 0},
    {"snap", kav_snap, x87_snap, soft_snap, nullptr, nullptr, nullptr, 0},
    {"int", kav_int, x87_int, soft_int, nullptr, nullptr, nullptr, 0},
    {"mod", nullptr, nullptr, nullptr, kav_mod, x87_mod, soft_mod, 0},
    {"round_u0.01", nullptr, nullptr, nullptr, kav_round, x87_round, soft_round, 0.01},
    {"round_u1", nullptr, nullptr, nullptr, kav_round, x87_round, soft_round, 1},
    {"round_1arg", kav_round1, x87_round1, soft_round1, nullptr, nullptr, nullptr, 0},
    {"round_u0.05", nullptr, nullptr, nullptr, kav_round, x87_round, soft_round, 0.05},
    {"round_u0.25", nullptr, nullptr, nullptr, kav_round, x87_round, soft_round, 0.25},
    {"round_u5", nullptr, nullptr, nullptr, kav_round, x87_round, soft_round, 5},
    {"round_u0.3", nullptr, nullptr, nullptr, kav_round, x87_round, soft_round, 0.3},
    {"round_u2.5", nullptr, nullptr, nullptr, kav_round, x87_round, soft_round, 2.5},
    {"round_u0.07", nullptr, nullptr, nullptr, kav_round, x87_round, soft_round, 0.07},
    {"sqrt", kav_sqrt, x87_sqrt, soft_sqrt, nullptr, nullptr, nullptr, 0, true},
    {"recip", kav_recip, x87_recip, soft_recip, nullptr, nullptr, nullptr, 0},
};

// Real time per item of each benchmark, by name, for the summary.
class Collect : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> ns;
    // With repetitions the library reports aggregates too. Just the median is taken, since a
    // deviation read as a time would spoil the table; it arrives after the single runs and
    // replaces their entry.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
            const double items = run.counters.count("items_per_second") ? static_cast<double>(run.counters.at("items_per_second")) : 0;
            // A rate turned into nanoseconds per item: 2.5e8 items per second gives 4.
            if (items > 0) ns[run.run_name.function_name] = 1e9 / items;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

// Registers the benchmarks, runs those the options select, then prints two tables from the
// collected times: direct against the models, and direct against libm.
int main(int argc, char** argv) {
    for (const Row& row : ROWS) {
        const std::string n = row.name;
        if (row.api1 != nullptr) {
            benchmark::RegisterBenchmark(("direct/" + n).c_str(), one, row.api1, row.positive);
            benchmark::RegisterBenchmark(("x87/" + n).c_str(), one, row.x871, row.positive);
            benchmark::RegisterBenchmark(("soft/" + n).c_str(), one, row.soft1, row.positive);
        } else {
            benchmark::RegisterBenchmark(("direct/" + n).c_str(), two, row.api2, row.unit);
            benchmark::RegisterBenchmark(("x87/" + n).c_str(), two, row.x872, row.unit);
            benchmark::RegisterBenchmark(("soft/" + n).c_str(), two, row.soft2, row.unit);
        }
    }
    benchmark::RegisterBenchmark("libm/floor", libm1, libm_floor, false);
    benchmark::RegisterBenchmark("libm/ceil", libm1, libm_ceil, false);
    benchmark::RegisterBenchmark("libm/trunc", libm1, libm_trunc, false);
    benchmark::RegisterBenchmark("libm/fmod", libm2, libm_fmod);
    benchmark::RegisterBenchmark("libm/round_x100", libm1, libm_hundredth, false);
    benchmark::RegisterBenchmark("libm/sqrt", libm1, libm_sqrt, true);
    benchmark::RegisterBenchmark("libm/recip", libm1, libm_recip, false);
    benchmark::Initialize(&argc, argv);
    Collect reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // Yields 0 for a name that was not run, for instance one left out by a filter, and the tables
    // skip such rows.
    auto at = [&](const std::string& k) { return reporter.ns.count(k) ? reporter.ns[k] : 0.0; };
    std::printf("\n%-14s %9s %9s %9s %10s %10s\n", "function", "direct ns", "x87 ns", "soft ns", "direct/x87", "direct/soft");
    for (const Row& row : ROWS) {
        const std::string n = row.name;
        const double d = at("direct/" + n), x = at("x87/" + n), s = at("soft/" + n);
        // A row needs all three times, which also keeps the divisions away from zero. A ratio
        // below 1 means that the direct form is faster: 2 ns against 8 ns prints 0.25.
        if (d > 0 && x > 0 && s > 0) std::printf("%-14s %9.2f %9.2f %9.2f %10.2f %10.2f\n", row.name, d, x, s, d / x, d / s);
    }
    // Pairs each direct form with its nearest libm counterpart. The strings must match the
    // registered names after the slash, or the pair silently drops out of the table.
    const struct { const char* direct; const char* libm; } VS[] = {
        {"ceil", "ceil"}, {"floor", "floor"}, {"int", "trunc"}, {"mod", "fmod"}, {"round_u0.01", "round_x100"},
        {"sqrt", "sqrt"}, {"recip", "recip"}};
    std::printf("\n%-14s %-12s %9s %9s %8s\n", "direct", "libm", "direct ns", "libm ns", "ratio");
    for (const auto& v : VS) {
        const double d = at(std::string("direct/") + v.direct), l = at(std::string("libm/") + v.libm);
        if (d > 0 && l > 0) std::printf("%-14s %-12s %9.2f %9.2f %8.2f\n", v.direct, v.libm, d, l, d / l);
    }
    return 0;
}
