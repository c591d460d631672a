// Benchmarks of the numeric functions of the native module against the C
// library's nearest equivalents.
//
// Every benchmark walks the same pool of mixed operands (fixed seed: both
// signs, magnitudes from 1E-3 to 1E6, values within 1E-13 of integers and of
// halves, exact integers, decimals with a few places, a few large values),
// one batch of 4096 per iteration, each iteration taking the next batch. The
// pool is far larger than a batch: a branch predictor that sees the same few
// thousand operands over and over learns their branches by heart, and
// branchy code then looks faster than it is on fresh data (--pool=4096 shows
// the effect). The module's functions are called through the function table
// the module builds, the library's through pointers the compiler cannot see
// through. Both run under the control word the host keeps in force
// (CW_DEFAULT), loaded once per benchmark outside the timed loop and
// restored afterwards.
//
// After the run a summary pairs each module function with its partner and
// checks the speed targets. The exit code is 0 whatever the figures: a
// benchmark reports, it does not fail.
//
//   kav_bench [--module=PATH] [--pool=N] [--summary_time=real|cpu]
//             [Google Benchmark options]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/operands.h"
#include "frame/function_table.h"
#include "frame/host_layout.h"
#include "host/module_loader.h"
#include "host/test_host.h"
#include "numeric/control_words.h"

#ifndef KAV_BENCH_DEFAULT_MODULE
#define KAV_BENCH_DEFAULT_MODULE "libkavwumod.so"
#endif

namespace {

using kav::NativeHostLayout;

using ValueFn = std::int32_t (*)(double x, double* result);
using BlockFn = std::int32_t (*)(void* block, double* result);
using Libm1 = double (*)(double);
using Libm2 = double (*)(double, double);

constexpr std::size_t BATCH = 4096;           // calls per iteration
constexpr std::size_t DEFAULT_POOL = 1u << 20;  // operands walked through, a multiple of BATCH

std::size_t pool_size = DEFAULT_POOL;

// --- Operands ------------------------------------------------------------

const std::vector<double>& values() {
    static const std::vector<double> v = kav::bench::make_values(pool_size);
    return v;
}
// The same magnitudes, all positive: square roots are timed inside their
// domain on both sides.
const std::vector<double>& magnitudes() {
    static const std::vector<double> v = kav::bench::magnitudes_of(values());
    return v;
}
const std::vector<double>& divisors() {
    static const std::vector<double> v = kav::bench::make_divisors(pool_size);
    return v;
}

// The batches of one benchmark, in turn: the offset of the next one.
class Walk {
public:
    std::size_t next() {
        std::size_t at = offset_;
        offset_ = (offset_ + BATCH) % pool_size;
        return at;
    }

private:
    std::size_t offset_ = 0;
};

// --- The module ----------------------------------------------------------

const kav::FunctionTable* module_table = nullptr;

ValueFn value_slot(unsigned slot) { return reinterpret_cast<ValueFn>(module_table->slots[slot]); }
BlockFn block_slot(unsigned slot) { return reinterpret_cast<BlockFn>(module_table->slots[slot]); }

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

// CW_DEFAULT in force for the life of the object; the previous word after.
class ControlWord {
public:
    ControlWord() {
        asm volatile("fnstcw %0" : "=m"(saved_));
        std::uint16_t word = kav::CW_DEFAULT;
        asm volatile("fnclex\n\tfldcw %0" : : "m"(word));
    }
    ~ControlWord() { asm volatile("fnclex\n\tfldcw %0" : : "m"(saved_)); }
    ControlWord(const ControlWord&) = delete;
    ControlWord& operator=(const ControlWord&) = delete;

private:
    std::uint16_t saved_ = 0;
};

// --- The partners --------------------------------------------------------

// Volatile pointers: the compiler cannot know where they lead, so every call
// is an indirect call and nothing is inlined or folded.
Libm1 volatile libm_ceil = &::ceil;
Libm1 volatile libm_floor = &::floor;
Libm1 volatile libm_round = &::round;
Libm1 volatile libm_trunc = &::trunc;
Libm1 volatile libm_fabs = &::fabs;
Libm1 volatile libm_sqrt = &::sqrt;
Libm2 volatile libm_fmod = &::fmod;

__attribute__((noinline)) double reciprocal(double x) { return 1.0 / x; }
__attribute__((noinline)) double sign_of(double x) { return x == 0 ? 0.0 : std::copysign(1.0, x); }
__attribute__((noinline)) double round_to_unit(double x, double u) { return std::round(x / u) * u; }

Libm1 volatile ref_recip = &reciprocal;
Libm1 volatile ref_sign = &sign_of;
Libm2 volatile ref_round_unit = &round_to_unit;

// --- Benchmark bodies ----------------------------------------------------

void finish(benchmark::State& state) { state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * BATCH)); }

void run_value(benchmark::State& state, unsigned slot, const std::vector<double>* operands) {
    ControlWord cw;
    const ValueFn f = value_slot(slot);
    const double* pool = operands->data();
    Walk walk;
    std::uint64_t sink = 0;
    std::int32_t status = 0;
    for (auto _ : state) {
        const double* xs = pool + walk.next();
        for (std::size_t i = 0; i < BATCH; ++i) {
            double r;
            status |= f(xs[i], &r);
            sink ^= std::bit_cast<std::uint64_t>(r);
        }
        benchmark::DoNotOptimize(sink);
        benchmark::DoNotOptimize(status);
    }
    finish(state);
}

void run_libm1(benchmark::State& state, Libm1 volatile* pointer, const std::vector<double>* operands) {
    ControlWord cw;
    const Libm1 f = *pointer;
    const double* pool = operands->data();
    Walk walk;
    std::uint64_t sink = 0;
    for (auto _ : state) {
        const double* xs = pool + walk.next();
        for (std::size_t i = 0; i < BATCH; ++i) sink ^= std::bit_cast<std::uint64_t>(f(xs[i]));
        benchmark::DoNotOptimize(sink);
    }
    finish(state);
}

// The multi-argument form: the block is filled once, and only the address of
// the operand changes from call to call, as a host that walks a column does.
void run_block(benchmark::State& state, unsigned slot, std::int32_t count, const double* unit) {
    ControlWord cw;
    const BlockFn f = block_slot(slot);
    const double* x_pool = values().data();
    const double* y_pool = divisors().data();
    const bool per_item_second = unit == nullptr;
    ArgBlock block(count, x_pool, per_item_second ? y_pool : unit);
    Walk walk;
    std::uint64_t sink = 0;
    std::int32_t status = 0;
    for (auto _ : state) {
        std::size_t at = walk.next();
        const double* xs = x_pool + at;
        const double* ys = y_pool + at;
        for (std::size_t i = 0; i < BATCH; ++i) {
            block.set_first(xs + i);
            if (per_item_second) block.set_second(ys + i);
            double r;
            status |= f(block.address(), &r);
            sink ^= std::bit_cast<std::uint64_t>(r);
        }
        benchmark::DoNotOptimize(sink);
        benchmark::DoNotOptimize(status);
    }
    finish(state);
}

void run_libm2(benchmark::State& state, Libm2 volatile* pointer, const double* unit) {
    ControlWord cw;
    const Libm2 f = *pointer;
    const double* x_pool = values().data();
    const double* y_pool = divisors().data();
    Walk walk;
    std::uint64_t sink = 0;
    if (unit == nullptr) {
        for (auto _ : state) {
            std::size_t at = walk.next();
            const double* xs = x_pool + at;
            const double* ys = y_pool + at;
            for (std::size_t i = 0; i < BATCH; ++i) sink ^= std::bit_cast<std::uint64_t>(f(xs[i], ys[i]));
            benchmark::DoNotOptimize(sink);
        }
    } else {
        const double u = *unit;
        for (auto _ : state) {
            const double* xs = x_pool + walk.next();
            for (std::size_t i = 0; i < BATCH; ++i) sink ^= std::bit_cast<std::uint64_t>(f(xs[i], u));
            benchmark::DoNotOptimize(sink);
        }
    }
    finish(state);
}

const double UNIT_HUNDREDTH = 0.01;
const double UNIT_ONE = 1.0;

// --- Pairs and targets ---------------------------------------------------

struct Pair {
    const char* function;   // as the summary names it
    const char* module;     // benchmark names
    const char* partner;
    double target;          // the module may take at most this many times the partner's time; 0: informative
};

const Pair PAIRS[] = {
    {"ceil  vs ceil", "integer/num_ceil", "integer/libm_ceil", 2.0},
    {"floor vs floor", "integer/num_floor", "integer/libm_floor", 2.0},
    {"snap  vs round", "integer/num_snap", "integer/libm_round", 2.0},
    {"int   vs trunc", "integer/num_int", "integer/libm_trunc", 2.0},
    {"mod   vs fmod", "remainder/num_mod", "remainder/libm_fmod", 2.0},
    {"round u=0.01 vs round(x/u)*u", "round/num_round_u0.01", "round/ref_u0.01", 3.0},
    {"round u=1    vs round(x/u)*u", "round/num_round_u1", "round/ref_u1", 3.0},
    {"round 1-arg  vs round", "round/num_round_1arg", "round/libm_round", 0},
    {"abs   vs fabs", "value/num_abs", "value/libm_fabs", 0},
    {"sqrt  vs sqrt", "value/num_sqrt", "value/libm_sqrt", 0},
    {"recip vs 1/x", "value/num_recip", "value/ref_recip", 0},
    {"sign  vs copysign", "value/num_sign", "value/ref_sign", 0},
};

void register_benchmarks() {
    using benchmark::RegisterBenchmark;
    auto unit = [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMicrosecond); };

    // The first benchmark of a run pays for cold caches and the processor's
    // clock ramp; a warm-up run of the same loop, left out of the summary,
    // takes that cost.
    unit(RegisterBenchmark("warmup/num_ceil", run_value, kav::SLOT_CEIL, &values()));
    unit(RegisterBenchmark("integer/num_ceil", run_value, kav::SLOT_CEIL, &values()));
    unit(RegisterBenchmark("integer/libm_ceil", run_libm1, &libm_ceil, &values()));
    unit(RegisterBenchmark("integer/num_floor", run_value, kav::SLOT_FLOOR, &values()));
    unit(RegisterBenchmark("integer/libm_floor", run_libm1, &libm_floor, &values()));
    unit(RegisterBenchmark("integer/num_snap", run_value, kav::SLOT_SNAP, &values()));
    unit(RegisterBenchmark("integer/libm_round", run_libm1, &libm_round, &values()));
    unit(RegisterBenchmark("integer/num_int", run_value, kav::SLOT_INT, &values()));
    unit(RegisterBenchmark("integer/libm_trunc", run_libm1, &libm_trunc, &values()));

    unit(RegisterBenchmark("remainder/num_mod", run_block, kav::SLOT_MOD, 2, nullptr));
    unit(RegisterBenchmark("remainder/libm_fmod", run_libm2, &libm_fmod, nullptr));

    unit(RegisterBenchmark("round/num_round_u0.01", run_block, kav::SLOT_ROUND, 2, &UNIT_HUNDREDTH));
    unit(RegisterBenchmark("round/ref_u0.01", run_libm2, &ref_round_unit, &UNIT_HUNDREDTH));
    unit(RegisterBenchmark("round/num_round_u1", run_block, kav::SLOT_ROUND, 2, &UNIT_ONE));
    unit(RegisterBenchmark("round/ref_u1", run_libm2, &ref_round_unit, &UNIT_ONE));
    unit(RegisterBenchmark("round/num_round_1arg", run_block, kav::SLOT_ROUND, 1, &UNIT_ONE));
    unit(RegisterBenchmark("round/libm_round", run_libm1, &libm_round, &values()));

    unit(RegisterBenchmark("value/num_abs", run_value, kav::SLOT_ABS, &values()));
    unit(RegisterBenchmark("value/libm_fabs", run_libm1, &libm_fabs, &values()));
    unit(RegisterBenchmark("value/num_sqrt", run_value, kav::SLOT_SQRT, &magnitudes()));
    unit(RegisterBenchmark("value/libm_sqrt", run_libm1, &libm_sqrt, &magnitudes()));
    unit(RegisterBenchmark("value/num_recip", run_value, kav::SLOT_RECIP, &values()));
    unit(RegisterBenchmark("value/ref_recip", run_libm1, &ref_recip, &values()));
    unit(RegisterBenchmark("value/num_sign", run_value, kav::SLOT_SIGN, &values()));
    unit(RegisterBenchmark("value/ref_sign", run_libm1, &ref_sign, &values()));
}

// --- Summary -------------------------------------------------------------

// The console report, and beside it the time per call of every run (real
// time, or CPU time with --summary_time=cpu): the median aggregate when
// repetitions produce one, else the median of the single runs.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    SummaryReporter(OutputOptions options, bool cpu_time) : ConsoleReporter(options), cpu_time_(cpu_time) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred || run.iterations == 0) continue;
            const std::string& name = run.run_name.function_name;
            double seconds = cpu_time_ ? run.cpu_accumulated_time : run.real_accumulated_time;
            double ns = seconds * 1e9 / static_cast<double>(run.iterations) / BATCH;
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name == "median") medians_[name] = ns;
            } else {
                singles_[name].push_back(ns);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Nanoseconds per call, or a negative value when the benchmark did not run.
    double per_call(const std::string& name) const {
        if (auto m = medians_.find(name); m != medians_.end()) return m->second;
        auto s = singles_.find(name);
        if (s == singles_.end() || s->second.empty()) return -1;
        std::vector<double> v = s->second;
        std::sort(v.begin(), v.end());
        std::size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }

    bool cpu_time() const { return cpu_time_; }

private:
    bool cpu_time_;
    std::map<std::string, double> medians_;
    std::map<std::string, std::vector<double>> singles_;
};

void print_summary(const SummaryReporter& reporter) {
    std::printf("\nSummary (%s time per call, median of the repetitions)\n", reporter.cpu_time() ? "CPU" : "real");
    std::printf("%-30s %15s %15s %7s %8s %6s\n", "function", "module ns/call", "libm ns/call", "ratio", "target",
                "");
    for (const Pair& p : PAIRS) {
        double m = reporter.per_call(p.module);
        double l = reporter.per_call(p.partner);
        if (m < 0 || l < 0) continue;  // filtered out
        double ratio = m / l;
        char target[16] = "-";
        const char* verdict = "";
        if (p.target > 0) {
            std::snprintf(target, sizeof target, "<= %.0fx", p.target);
            verdict = ratio <= p.target ? "PASS" : "MISS";
        }
        std::printf("%-30s %15.2f %15.2f %7.2f %8s %6s\n", p.function, m, l, ratio, target, verdict);
    }
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    std::string path = KAV_BENCH_DEFAULT_MODULE;
    bool cpu_time = false;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--module=", 9) == 0) {
            path = argv[i] + 9;
        } else if (std::strcmp(argv[i], "--summary_time=cpu") == 0) {
            cpu_time = true;
        } else if (std::strcmp(argv[i], "--summary_time=real") == 0) {
            cpu_time = false;
        } else if (std::strncmp(argv[i], "--pool=", 7) == 0) {
            unsigned long long n = std::strtoull(argv[i] + 7, nullptr, 10);
            pool_size = std::max<std::size_t>(BATCH, static_cast<std::size_t>(n) / BATCH * BATCH);
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    argv[argc] = nullptr;

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    kav::host::LoadedModule module;
    std::string error;
    if (!kav::host::open_module(path, module, error)) {
        std::fprintf(stderr, "kav_bench: cannot load %s: %s\n", path.c_str(), error.c_str());
        return 2;
    }
    kav::host::TestHost host(module);
    if (!host.start(error)) {
        std::fprintf(stderr, "kav_bench: %s\n", error.c_str());
        return 2;
    }
    module_table = host.table();
    values();
    magnitudes();
    divisors();
    std::printf("module: %s\npool: %zu operands, batches of %zu\n", path.c_str(), pool_size, BATCH);

    register_benchmarks();
    SummaryReporter reporter(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_ColorTabular
                                                   : benchmark::ConsoleReporter::OO_Tabular,
                             cpu_time);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_summary(reporter);
    benchmark::Shutdown();
    close_module(module);
    return 0;
}
