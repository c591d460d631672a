// Benchmarks of the numeric functions of the native module: the x87 and the
// soft model side by side, and both against the C library's nearest
// equivalents, all in one run.
//
// Every benchmark walks the same pool of mixed operands (operands.h), one
// batch of 4096 per iteration, each iteration taking the next batch. The
// pool is far larger than a batch: a branch predictor that sees the same few
// thousand operands over and over learns their branches by heart, and
// branchy code then looks faster than it is on fresh data (--pool=4096 shows
// the effect). The module's functions are called through the function table
// each library builds, the C library's through pointers the compiler cannot
// see through. Everything runs under the control word the host keeps in
// force (CW_DEFAULT), loaded once per benchmark outside the timed loop and
// restored afterwards.
//
// After the run a summary pairs each module function with its partner in
// the C library, and the soft model's functions with the x87 model's, with
// the speed targets. The exit code is 0 whatever the figures: a benchmark
// reports, it does not fail.
//
// --before=PATH adds a third library, an earlier build of the x87 model, and
// a summary of the x87 model's times against it.
//
//   kav_bench [--x87=PATH] [--soft=PATH] [--before=PATH] [--pool=N] [--summary_time=real|cpu]
//             [Google Benchmark options]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/operands.h"
#include "bench/partners.h"
#include "host/module_loader.h"
#include "host/test_host.h"
#include "numeric/arch/x86_64/variants.h"
#include "numeric/arch/x87/control_words.h"

namespace {

using namespace kav::bench;

std::size_t pool_size = DEFAULT_POOL;

struct Pools {
    std::vector<double> values, magnitudes, divisors;
};
const Pools& pools() {
    static const Pools p = [] {
        Pools q;
        q.values = make_values(pool_size);
        q.magnitudes = make_magnitudes(q.values);
        q.divisors = make_divisors(pool_size);
        return q;
    }();
    return p;
}
const std::vector<double>& pool_of(Pool p) { return p == Pool::Magnitudes ? pools().magnitudes : pools().values; }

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

// --- The libraries ---------------------------------------------------------

struct Library {
    std::string model;  // x87, soft or before
    std::string path;
    kav::host::LoadedModule module;
    std::unique_ptr<kav::host::TestHost> host;
};
std::vector<Library> libraries;


// --- Benchmark bodies ----------------------------------------------------

void finish(benchmark::State& state) { state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * BATCH)); }

void run_module(benchmark::State& state, const kav::FunctionTable* table, const ModuleCall* call) {
    ControlWord cw;
    const double* x_pool = pool_of(call->pool).data();
    const double* y_pool = pools().divisors.data();
    ArgBlock block(call->count, x_pool, call->second != nullptr ? call->second : y_pool);
    Walk walk;
    std::uint64_t sink = 0;
    std::int32_t status = 0;
    for (auto _ : state) {
        const std::size_t at = walk.next();
        sink ^= call_batch(*table, *call, block, x_pool + at, y_pool + at, status);
        benchmark::DoNotOptimize(sink);
        benchmark::DoNotOptimize(status);
    }
    finish(state);
}

void run_libm1(benchmark::State& state, Libm1 volatile* pointer, Pool pool) {
    ControlWord cw;
    const Libm1 f = *pointer;
    const double* xs_pool = pool_of(pool).data();
    Walk walk;
    std::uint64_t sink = 0;
    for (auto _ : state) {
        const double* xs = xs_pool + walk.next();
        for (std::size_t i = 0; i < BATCH; ++i) sink ^= std::bit_cast<std::uint64_t>(f(xs[i]));
        benchmark::DoNotOptimize(sink);
    }
    finish(state);
}

void run_libm2(benchmark::State& state, Libm2 volatile* pointer, const double* unit) {
    ControlWord cw;
    const Libm2 f = *pointer;
    const double* x_pool = pools().values.data();
    const double* y_pool = pools().divisors.data();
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

// --- Targets ---------------------------------------------------------------

// The soft model may take at most this many times the x87 model's time per
// call (the remainder 2x), except for the reciprocal and the square root (one
// x87 instruction each), which are reported only (0).
constexpr double SOFT_TARGET = 1.5, SOFT_TARGET_MOD = 2.0;
double soft_target(const ModuleCall& c) {
    if (c.slot == kav::SLOT_RECIP || c.slot == kav::SLOT_SQRT) return 0;
    return c.slot == kav::SLOT_MOD ? SOFT_TARGET_MOD : SOFT_TARGET;
}

std::string model_name(const std::string& model, const std::string& call) {
    std::string name = call;
    const std::size_t slash = name.find('/');
    return name.substr(0, slash) + "/" + model + name.substr(slash);
}

void register_benchmarks() {
    using benchmark::RegisterBenchmark;
    auto unit = [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMicrosecond); };

    // The first benchmark of a run pays for cold caches and the processor's
    // clock ramp; a warm-up run of the same loop, left out of the summary,
    // takes that cost.
    unit(RegisterBenchmark(("warmup/num_" + function_of(MODULE_CALLS[0])).c_str(), run_module,
                           libraries.front().host->table(), &MODULE_CALLS[0]));
    // The models side by side, one function after the other.
    for (const ModuleCall& call : MODULE_CALLS)
        for (const Library& l : libraries)
            unit(RegisterBenchmark(model_name(l.model, call_name(call)).c_str(), run_module, l.host->table(), &call));

    // Their partners.
    for (const ModuleCall& call : MODULE_CALLS) {
        const Partner& p = call.partner;
        if (p.one != nullptr)
            unit(RegisterBenchmark(partner_name(call).c_str(), run_libm1, p.one, call.pool));
        else
            unit(RegisterBenchmark(partner_name(call).c_str(), run_libm2, p.two, call.second));
    }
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

const char* verdict(double ratio, double target) {
    if (target <= 0) return "";
    return ratio <= target ? "PASS" : "MISS";
}

// Each module function of `other` against the x87 model's: the one whose
// target applies is the second in the ratio (soft / x87, x87 / before).
template <class Target>
void print_pairs(const SummaryReporter& reporter, const char* other, Target target_of) {
    const bool before = std::strcmp(other, "before") == 0;
    std::printf("%-28s %12s %10s ns/call %7s %6s\n", "function", "x87 ns/call", other, "ratio", "");
    for (const ModuleCall& call : MODULE_CALLS) {
        const double x87 = reporter.per_call(model_name("x87", call_name(call)));
        const double them = reporter.per_call(model_name(other, call_name(call)));
        if (x87 < 0 || them < 0) continue;  // filtered out, or not loaded
        const double ratio = before ? x87 / them : them / x87;
        std::printf("%-28s %12.2f %18.2f %7.2f %6s\n", call_name(call).c_str(), x87, them, ratio,
                    verdict(ratio, target_of(call)));
    }
}

void print_summary(const SummaryReporter& reporter) {
    std::printf("\nSummary (%s time per call, median of the repetitions)\n", reporter.cpu_time() ? "CPU" : "real");

    std::printf("\nThe models against each other: soft / x87, target <= %.1fx, mod <= %.1fx (recip and sqrt reported only)\n",
                SOFT_TARGET, SOFT_TARGET_MOD);
    print_pairs(reporter, "soft", soft_target);
    std::printf("\nThe x87 model against the earlier build given by --before: x87 / before (reported only)\n");
    print_pairs(reporter, "before", [](const ModuleCall&) { return 0.0; });

    std::printf("\nThe models against the C library (targets for the x87 model)\n");
    std::printf("%-30s %12s", "function", "libm ns/call");
    for (const Library& l : libraries) std::printf(" %9s ns %6s", l.model.c_str(), "ratio");
    std::printf(" %8s %6s\n", "target", "");
    for (const ModuleCall& call : MODULE_CALLS) {
        const Partner& p = call.partner;
        const double partner = reporter.per_call(partner_name(call));
        if (partner < 0) continue;
        std::printf("%-30s %12.2f", (function_of(call) + " vs " + p.name).c_str(), partner);
        double x87_ratio = -1;
        for (const Library& l : libraries) {
            const double m = reporter.per_call(model_name(l.model, call_name(call)));
            std::printf(" %12.2f %6.2f", m, m / partner);
            if (l.model == "x87") x87_ratio = m / partner;
        }
        char target[16] = "-";
        if (p.target > 0) std::snprintf(target, sizeof target, "<= %.0fx", p.target);
        std::printf(" %8s %6s\n", target, x87_ratio < 0 ? "" : verdict(x87_ratio, p.target));
    }
    std::fflush(stdout);
}

bool load(const std::string& model, const std::string& path) {
    if (path.empty()) return true;
    Library l;
    l.model = model;
    l.path = path;
    std::string error;
    if (!kav::host::open_module(path, l.module, error)) {
        std::fprintf(stderr, "kav_bench: cannot load %s: %s\n", path.c_str(), error.c_str());
        return false;
    }
    l.host = std::make_unique<kav::host::TestHost>(l.module);
    if (!l.host->start(error)) {
        std::fprintf(stderr, "kav_bench: %s: %s\n", path.c_str(), error.c_str());
        return false;
    }
    std::printf("%s model: %s\n", model.c_str(), path.c_str());
    libraries.push_back(std::move(l));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string x87_path = KAV_BENCH_X87, soft_path = KAV_BENCH_SOFT, before_path;
    bool cpu_time = false;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--x87=", 6) == 0) {
            x87_path = argv[i] + 6;
        } else if (std::strncmp(argv[i], "--soft=", 7) == 0) {
            soft_path = argv[i] + 7;
        } else if (std::strncmp(argv[i], "--before=", 9) == 0) {
            before_path = argv[i] + 9;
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

    // The row of variants the x87 library of this build takes (its build
    // option KAV_FORMS, else the processor's); the environment's KAV_FORMS,
    // which only the C library's columns read, must not promise another.
#if defined(KAV_FORMS_ROW)
    const char* built = KAV_FORMS_ROW;
#else
    const char* built = nullptr;
#endif
    const char* row = kav::row_in_force(kav::features_in_force(kav::processor_features(), built), kav::PROCESSOR_ROWS);
    std::printf("the x87 library's variants: the row %s (%s)\n", row,
                built != nullptr ? "forced by the build option KAV_FORMS" : "the processor's");
    if (const char* forced = std::getenv("KAV_FORMS"); forced != nullptr && *forced != '\0' && std::strcmp(forced, row) != 0) {
        std::fprintf(stderr,
                     "kav_bench: KAV_FORMS=%s, but the x87 library runs the row %s: the native library's row is its "
                     "build option KAV_FORMS (cmake -DKAV_FORMS=ROW), and no other row can be forced here\n",
                     forced, row);
        return 2;
    }

    if (!load("x87", x87_path) || !load("soft", soft_path) || !load("before", before_path)) return 2;
    if (libraries.empty()) {
        std::fprintf(stderr, "kav_bench: no library to measure\n");
        return 2;
    }
    pools();
    std::printf("pool: %zu operands, batches of %zu\n", pool_size, BATCH);

    register_benchmarks();
    SummaryReporter reporter(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_ColorTabular
                                                   : benchmark::ConsoleReporter::OO_Tabular,
                             cpu_time);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_summary(reporter);
    benchmark::Shutdown();
    for (Library& l : libraries) {
        l.host.reset();
        kav::host::close_module(l.module);
    }
    return 0;
}
