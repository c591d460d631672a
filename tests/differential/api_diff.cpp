// kav_api_diff: the library's column forms against its functions of one
// value and against the reference model, on the differential runner's
// generated inputs.
//
//   kav_api_diff [--calls=N] [--seed=S] [--start=I] [--jobs=J] [--max-reports=N]
//   kav_api_diff --columns [...]     (each row's column forms against both
//                                     models: column_check.cpp)
//
// Calls I to I+N-1 of the run with seed S (generators.h) are sorted by
// function into columns of varying length (1 to 2048, so that every offset
// of the vector paths' lanes and tails comes up); each column goes through
// the column form with an array of second operands, and again with the
// first call's second operand for all (the kav_F_ns forms), and every value
// must agree, bits and status, with the function of one value and with the
// reference model (missing and rejected results as the quiet NaN). The
// host's argument count has no counterpart in the library, except for
// rounding with one argument (kav_round1).
//
// Exit status: 0 when everything agreed, 1 on any mismatch, 2 on bad options.
#include <kavwumod/kavwumod.h>

#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "catalog/functions.h"
#include "reference.h"
#include "tests/api/api_functions.h"
#include "tests/differential/generators.h"
#if defined(KAV_COLUMN_CHECK)
#include "tests/differential/column_check.h"
#endif

namespace {

using kav::Call;

using Api = kav::test::ApiFunctions;

// By slot; 12 is rounding with one argument.
constexpr unsigned ROUND1 = 12;
Api api_for(unsigned key) {
    const Api* f = kav::test::api_functions(key == ROUND1 ? "round1" : kav::function_at(key)->name);
    return f != nullptr ? *f : Api{};
}

std::uint64_t bits(double d) { return __builtin_bit_cast(std::uint64_t, d); }
double value(std::uint64_t b) { return __builtin_bit_cast(double, b); }

struct Report {
    std::mutex lock;
    std::atomic<std::uint64_t> mismatches{0};
    std::uint64_t max_reports = 20;
    std::uint64_t seed = 0;

    void mismatch(const char* what, const Api& api, std::uint64_t index, std::uint64_t x, std::uint64_t y,
                  std::uint64_t got, std::int32_t got_status, std::uint64_t want, std::int32_t want_status) {
        if (++mismatches > max_reports) return;
        std::lock_guard<std::mutex> guard(lock);
        std::printf("MISMATCH %s %s call %" PRIu64 " (seed %" PRIu64 "): x %016" PRIX64 " y %016" PRIX64
                    ": %016" PRIX64 " status %X, want %016" PRIX64 " status %X\n",
                    api.name, what, index, seed, x, y, got, got_status, want, want_status);
    }
};

// One column of one function: the calls, their indices, the column forms,
// and each value against the function of one value and the reference.
void check_column(unsigned key, const std::vector<Call>& calls, const std::vector<std::uint64_t>& index,
                  Report& report) {
    const Api api = api_for(key);
    const size_t n = calls.size();
    std::vector<double> x(n), y(n), out(n), out_one_y(n);
    std::vector<int32_t> status(n), status_one_y(n);
    for (size_t i = 0; i < n; ++i) {
        x[i] = value(calls[i].x);
        y[i] = value(calls[i].y);
    }
    if (api.one != nullptr) {
        api.column(n, x.data(), out.data(), status.data(), nullptr);
    } else {
        api.pairs(n, x.data(), y.data(), out.data(), status.data(), nullptr);
        api.pairs_one_y(n, x.data(), y[0], out_one_y.data(), status_one_y.data(), nullptr);
    }
    auto reference = [&](std::uint64_t xb, std::uint64_t yb, std::int32_t& st) {
        const unsigned slot = key == ROUND1 ? kav::SLOT_ROUND : key;
        const kav::Call call{slot, xb, yb, key == ROUND1 ? 1 : 2, 0};
        kav::ref::Outcome o = kav::ref::evaluate(call, KAV_QUIET_NAN_BITS);
        st = static_cast<std::int32_t>(o.status);
        return o.result;
    };
    for (size_t i = 0; i < n; ++i) {
        double r;
        std::int32_t one_status = api.one ? api.one(x[i], &r) : api.two(x[i], y[i], &r);
        std::int32_t ref_status;
        std::uint64_t ref = reference(calls[i].x, calls[i].y, ref_status);
        if (bits(r) != ref || one_status != ref_status)
            report.mismatch("one value vs reference", api, index[i], calls[i].x, calls[i].y, bits(r), one_status, ref,
                            ref_status);
        if (bits(out[i]) != bits(r) || status[i] != one_status)
            report.mismatch("column vs one value", api, index[i], calls[i].x, calls[i].y, bits(out[i]), status[i],
                            bits(r), one_status);
        if (api.two != nullptr) {
            std::int32_t s = api.two(x[i], y[0], &r);
            if (bits(out_one_y[i]) != bits(r) || status_one_y[i] != s)
                report.mismatch("column with one y vs one value", api, index[i], calls[i].x, bits(y[0]),
                                bits(out_one_y[i]), status_one_y[i], bits(r), s);
        }
    }
    // Rounding has a path of its own for the unit 0.01; the values of every
    // rounding column go through it too, against the reference.
    if (key == kav::SLOT_ROUND || key == ROUND1) {
        const double hundredth = 0.01;
        kav_round_ns(n, x.data(), hundredth, out_one_y.data(), status_one_y.data(), nullptr);
        for (size_t i = 0; i < n; ++i) {
            std::int32_t ref_status;
            const kav::Call call{kav::SLOT_ROUND, calls[i].x, bits(hundredth), 2, 0};
            kav::ref::Outcome o = kav::ref::evaluate(call, KAV_QUIET_NAN_BITS);
            ref_status = static_cast<std::int32_t>(o.status);
            if (bits(out_one_y[i]) != o.result || status_one_y[i] != ref_status)
                report.mismatch("column with the unit 0.01 vs reference", api, index[i], calls[i].x, bits(hundredth),
                                bits(out_one_y[i]), status_one_y[i], o.result, ref_status);
        }
    }
}

void run(std::uint64_t seed, std::uint64_t first, std::uint64_t count, Report& report) {
    std::vector<Call> columns[13];
    std::vector<std::uint64_t> indices[13];
    size_t target[13];
    kav::diff::Rng lengths(seed ^ first ^ 0xC01u);
    auto next_length = [&] { return static_cast<size_t>(1 + lengths.below(lengths.one_in(4) ? 16 : 2048)); };
    for (size_t& t : target) t = next_length();
    for (std::uint64_t i = first; i < first + count; ++i) {
        Call in = kav::diff::generate(seed, i);
        const unsigned key = in.slot == kav::SLOT_ROUND && in.arg_count == 1 ? ROUND1 : in.slot;
        columns[key].push_back(in);
        indices[key].push_back(i);
        if (columns[key].size() >= target[key]) {
            check_column(key, columns[key], indices[key], report);
            columns[key].clear();
            indices[key].clear();
            target[key] = next_length();
        }
    }
    for (unsigned key = 1; key <= 12; ++key)
        if (!columns[key].empty()) check_column(key, columns[key], indices[key], report);
}

bool number_option(const char* arg, const char* name, std::uint64_t& value) {
    const size_t length = std::strlen(name);
    if (std::strncmp(arg, name, length) != 0) return false;
    char* end = nullptr;
    value = std::strtoull(arg + length, &end, 10);
    if (end == arg + length || *end != '\0') {
        std::fprintf(stderr, "kav_api_diff: %s takes a number\n", name);
        std::exit(2);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
#if defined(KAV_COLUMN_CHECK)
    if (argc > 1 && std::strcmp(argv[1], "--columns") == 0) return kav::column_check::columns_main(argc, argv);
#endif
    std::uint64_t calls = 1'000'000, seed = 1, start = 0, jobs = 1;
    Report report;
    for (int i = 1; i < argc; ++i) {
        if (number_option(argv[i], "--calls=", calls) || number_option(argv[i], "--seed=", seed) ||
            number_option(argv[i], "--start=", start) || number_option(argv[i], "--jobs=", jobs) ||
            number_option(argv[i], "--max-reports=", report.max_reports))
            continue;
        std::fprintf(stderr,
                     "usage: kav_api_diff [--calls=N] [--seed=S] [--start=I] [--jobs=J] [--max-reports=N]\n");
        return 2;
    }
    if (jobs < 1 || jobs > 256) {
        std::fprintf(stderr, "kav_api_diff: --jobs takes 1 to 256\n");
        return 2;
    }
    report.seed = seed;
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    const std::uint64_t share = calls / jobs;
    for (std::uint64_t j = 0; j < jobs; ++j) {
        const std::uint64_t first = start + j * share;
        const std::uint64_t count = j + 1 == jobs ? calls - j * share : share;
        workers.emplace_back([&, first, count] { run(seed, first, count, report); });
    }
    for (std::thread& w : workers) w.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("kav_api_diff: %" PRIu64 " calls from %" PRIu64 ", seed %" PRIu64 ", %.1f s: %" PRIu64
                " mismatches\n",
                calls, start, seed, seconds, report.mismatches.load());
    return report.mismatches.load() == 0 ? 0 : 1;
}
