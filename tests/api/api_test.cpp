// The library's face (include/kavwumod/kavwumod.h): the conformance tables
// and the worst-case files through every form of every function, columns
// long and short, in place and out of place; several threads at once; and
// the caller's floating-point environment, which every call must leave as
// it found it whatever the caller has set, unmasked exceptions included.
#include <kavwumod/kavwumod.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "cases/case_file.h"
#include "catalog/functions.h"
#include "tests/api/api_functions.h"
#include "tests/api/fp_state.h"
#include "tests/support/column_row.h"

namespace {

std::uint64_t bits(double d) { return __builtin_bit_cast(std::uint64_t, d); }
double value(std::uint64_t b) { return __builtin_bit_cast(double, b); }

// One call as the library sees it: a function by name, its operands, and
// what it must give (`missing` for a missing or rejected result).
struct Call {
    std::string where;
    const char* function;  // the library's name (catalog/functions.h)
    std::uint64_t x, y;
    bool missing;
    std::uint64_t result;
    std::int32_t status;
};

// The library's functions by name.
using Api = kav::test::ApiFunctions;

Api api_of(const std::string& name) {
    const Api* f = kav::test::api_functions(name);
    if (f == nullptr) ADD_FAILURE() << "no function " << name;
    return f != nullptr ? *f : Api{};
}

// The library's counterpart of a host call: none for an argument count the
// host's block gives but the library has no way to say (a remainder with one
// argument, say); rounding with one argument is kav_round1. A function of
// one operand takes one whatever the block's count.
bool to_call(unsigned slot, std::int32_t arg_count, const char*& name) {
    const kav::FunctionInfo* slot_function = kav::function_at(slot);
    if (slot_function == nullptr) return false;
    const kav::LibraryFunction* f =
        kav::library_function_at(slot, slot_function->most_operands == 1 ? 1 : arg_count);
    if (f == nullptr) return false;
    name = f->name;
    return true;
}

// The calls of a folder of the case data (kav::cases::CONFORMANCE,
// kav::cases::WORST) that have a counterpart in the library.
std::vector<Call> calls_of(const char* part) {
    std::vector<kav::cases::Case> cases;
    std::string error;
    EXPECT_TRUE(kav::cases::read_cases(std::string(KAV_CASES_DIR) + "/" + part, cases, error)) << error;
    std::vector<Call> calls;
    for (const kav::cases::Case& c : cases) {
        const char* name;
        if (!to_call(c.call.slot, c.call.arg_count, name)) continue;
        calls.push_back({c.label(), name, c.call.x, c.call.y, c.result_missing, c.result, c.status});
    }
    return calls;
}

std::vector<Call> table_calls() { return calls_of(kav::cases::CONFORMANCE); }
std::vector<Call> worst_case_calls() { return calls_of(kav::cases::WORST); }

constexpr std::uint64_t CHOSEN_MISSING = 0xFFF0'0000'DEAD'BEEF;

std::uint64_t expected(const Call& c, std::uint64_t missing) { return c.missing ? missing : c.result; }

// Every form of the call's function: the function of one value, and the
// call as element `at` of a column of `length` copies of it, computed in a
// separate result array and in place over x (and, for two operands, over y
// and with one y for all), with and without a status array, with the
// default and a chosen missing value.
void check_every_form(const Call& c, size_t length) {
    const Api api = api_of(c.function);
    const std::string what = c.where + " (" + c.function + ")";
    double r = 0;
    std::int32_t s = api.one ? api.one(value(c.x), &r) : api.two(value(c.x), value(c.y), &r);
    EXPECT_EQ(bits(r), expected(c, KAV_QUIET_NAN_BITS)) << what;
    EXPECT_EQ(s, c.status) << what;

    const kav_options chosen{CHOSEN_MISSING};
    for (const kav_options* options : {static_cast<const kav_options*>(nullptr), &chosen}) {
        const std::uint64_t missing = options ? options->missing_bits : KAV_QUIET_NAN_BITS;
        const size_t want_failed = c.status != KAV_OK ? length : 0;
        for (int form = 0; form < (api.one ? 2 : 5); ++form) {
            std::vector<double> x(length, value(c.x)), y(length, value(c.y)), out(length, -1.0);
            std::vector<std::int32_t> status(length, -1);
            std::int32_t* st = form % 2 == 0 ? status.data() : nullptr;
            size_t failed;
            double* result = out.data();
            switch (form) {
            case 0: failed = api.one ? api.column(length, x.data(), result, st, options)
                                     : api.pairs(length, x.data(), y.data(), result, st, options); break;
            case 1: result = x.data();  // in place over x
                    failed = api.one ? api.column(length, x.data(), result, st, options)
                                     : api.pairs(length, x.data(), y.data(), result, st, options); break;
            case 2: failed = api.pairs_one_y(length, x.data(), value(c.y), result, st, options); break;
            case 3: result = y.data();  // in place over y
                    failed = api.pairs(length, x.data(), y.data(), result, st, options); break;
            default: result = x.data();
                     failed = api.pairs_one_y(length, x.data(), value(c.y), result, st, options); break;
            }
            EXPECT_EQ(failed, want_failed) << what << " form " << form;
            for (size_t i = 0; i < length; ++i) {
                ASSERT_EQ(bits(result[i]), expected(c, missing)) << what << " form " << form << " element " << i;
                if (st != nullptr) ASSERT_EQ(status[i], c.status) << what << " form " << form << " element " << i;
            }
        }
    }
}

// The columns run the row that KAV_FORMS forces, if any (the tests of a
// forced row test that row, and no other).
TEST(Api, RunTheForcedRow) {
    const std::string fault = kav::test::forced_row_fault("api_test");
    EXPECT_TRUE(fault.empty()) << fault;
}

TEST(Api, ConformanceTablesInEveryForm) {
    for (const Call& c : table_calls())
        for (size_t length : {size_t{1}, size_t{7}, size_t{300}}) check_every_form(c, length);
}

TEST(Api, WorstCasesInEveryForm) {
    const std::vector<Call> calls = worst_case_calls();
    ASSERT_FALSE(calls.empty()) << "no worst cases read from " << KAV_CASES_DIR;
    for (const Call& c : calls)
        for (size_t length : {size_t{1}, size_t{300}}) check_every_form(c, length);
}

// Columns mixing every case of a function, so that each lane sees its
// neighbours' kinds (missing, rejected, computed) at once, at every offset.
TEST(Api, MixedColumnsMatchTheFunctionsOfOneValue) {
    std::vector<Call> calls = table_calls();
    const std::vector<Call> worst = worst_case_calls();
    calls.insert(calls.end(), worst.begin(), worst.end());
    for (const Api& api : kav::test::API_FUNCTIONS) {
        const char* name = api.name;
        std::vector<double> x, y;
        std::vector<std::uint64_t> want;
        std::vector<std::int32_t> want_status;
        for (int repeat = 0; repeat < 3; ++repeat) {
            for (const Call& c : calls) {
                if (std::strcmp(c.function, name) != 0) continue;
                x.push_back(value(c.x));
                y.push_back(value(c.y));
                want.push_back(expected(c, KAV_QUIET_NAN_BITS));
                want_status.push_back(c.status);
            }
            x.push_back(1.5);  // shifts the lanes for the next repetition
            y.push_back(0.25);
            double r;
            want_status.push_back(api.one ? api.one(1.5, &r) : api.two(1.5, 0.25, &r));
            want.push_back(bits(r));
        }
        std::vector<double> out(x.size());
        std::vector<std::int32_t> status(x.size());
        if (api.one)
            api.column(x.size(), x.data(), out.data(), status.data(), nullptr);
        else
            api.pairs(x.size(), x.data(), y.data(), out.data(), status.data(), nullptr);
        for (size_t i = 0; i < x.size(); ++i) {
            EXPECT_EQ(bits(out[i]), want[i]) << name << " element " << i;
            EXPECT_EQ(status[i], want_status[i]) << name << " element " << i;
        }
    }
}

// The operand arrays are only read, so they may overlap each other in any
// way: y the very array of x, or x shifted by a few values (the header's
// promise; only the result and statuses may not overlap an operand but in
// place). Long enough for every row's lanes and its leftover values.
TEST(Api, OperandArraysMayOverlapEachOther) {
    constexpr double VALUES[] = {2.675, 0.01, 3.0, 7.5, -1.25, 0.05, 8.0, 4.0, 1e20, 0.1, 5.0, -0.0};
    std::vector<double> shared(320);
    for (size_t i = 0; i < shared.size(); ++i) shared[i] = VALUES[i * 7 % std::size(VALUES)];
    constexpr size_t N = 300;
    for (const Api& api : kav::test::API_FUNCTIONS) {
        if (api.pairs == nullptr) continue;
        for (size_t shift : {size_t{0}, size_t{1}, size_t{5}}) {
            const double* x = shared.data();
            const double* y = shared.data() + shift;
            std::vector<double> out(N);
            std::vector<std::int32_t> status(N);
            api.pairs(N, x, y, out.data(), status.data(), nullptr);
            for (size_t i = 0; i < N; ++i) {
                double r;
                const std::int32_t s = api.two(x[i], y[i], &r);
                ASSERT_EQ(bits(out[i]), bits(r)) << api.name << " y = x + " << shift << ", element " << i;
                ASSERT_EQ(status[i], s) << api.name << " y = x + " << shift << ", element " << i;
            }
        }
    }
}

TEST(Api, EmptyColumnsTouchNothing) {
    EXPECT_EQ(kav_floor_n(0, nullptr, nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(kav_sqrt_n(0, nullptr, nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(kav_mod_n(0, nullptr, nullptr, nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(kav_round_ns(0, nullptr, 0.01, nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(kav_trunc_len_n(0, nullptr, nullptr, nullptr, nullptr, nullptr), 0u);
}

// With n > 0 a null x, second operand's array or result: every column
// entry point writes nothing and returns KAV_NOT_COMPUTED, whatever else it
// is given; never a second operand taken as zeros, never a fault. The entry
// points are those of the description (API_FUNCTIONS), each with every
// array it takes left out in turn.
TEST(Api, NullArraysComputeNothing) {
    constexpr size_t N = 3;
    const double x[N] = {2.5, 7.0, 4.0}, y[N] = {2.0, 3.0, 4.0};
    for (const Api& a : kav::test::API_FUNCTIONS) {
        for (int left_out = 0; left_out < 3; ++left_out) {  // x, the result, the second operand's array
            if (left_out == 2 && a.pairs == nullptr) continue;
            for (bool with_status : {false, true}) {
                double out[N] = {-1.0, -1.0, -1.0};
                std::int32_t status[N] = {-7, -7, -7};
                const double* xs = left_out == 0 ? nullptr : x;
                double* r = left_out == 1 ? nullptr : out;
                std::int32_t* st = with_status ? status : nullptr;
                const std::string what = std::string(a.name) + " without " +
                                         (left_out == 0 ? "x" : left_out == 1 ? "a result" : "the second operand");
                std::vector<size_t> got;
                if (a.column != nullptr) got.push_back(a.column(N, xs, r, st, nullptr));
                if (a.pairs != nullptr) got.push_back(a.pairs(N, xs, left_out == 2 ? nullptr : y, r, st, nullptr));
                if (a.pairs_one_y != nullptr && left_out != 2) got.push_back(a.pairs_one_y(N, xs, 2.0, r, st, nullptr));
                for (size_t g : got) EXPECT_EQ(g, KAV_NOT_COMPUTED) << what;
                for (size_t i = 0; i < N; ++i) {
                    EXPECT_EQ(out[i], -1.0) << what << ": result " << i << " written";
                    EXPECT_EQ(status[i], -7) << what << ": status " << i << " written";
                }
            }
        }
    }
}

// kav_decimal_unit(d) is the double that the C library's strtod reads "1e-d"
// as under the default environment, wherever that is a normal double, and
// 0.0 everywhere else (subnormal, zero or infinite readings, and counts far
// outside); under every state a caller may have in force it gives the same
// and leaves the state as it was.
TEST(Api, DecimalUnitIsTheNearestDoubleOfItsPowerOfTen) {
    std::vector<std::int32_t> counts = {INT32_MIN, INT32_MIN + 1, -100000, 1000, 100000, INT32_MAX - 1, INT32_MAX};
    for (std::int32_t d = -400; d <= 400; ++d) counts.push_back(d);
    std::vector<std::uint64_t> want;
    for (std::int32_t d : counts) {
        const std::string text = "1e" + std::to_string(-static_cast<long long>(d));
        const std::uint64_t b = bits(std::strtod(text.c_str(), nullptr));
        const std::uint64_t exponent = b >> 52 & 0x7FF;
        want.push_back(exponent == 0 || exponent == 0x7FF ? 0 : b);
    }
    for (std::int32_t d : {-308, 307}) EXPECT_NE(bits(kav_decimal_unit(d)), 0u) << d;
    for (std::int32_t d : {-309, 308}) EXPECT_EQ(bits(kav_decimal_unit(d)), 0u) << d;
    for (const kav::test::FpState& state : kav::test::unusual_fp_states()) {
        std::vector<std::uint64_t> got;
        kav::test::FpState before = state.install();
        for (std::int32_t d : counts) got.push_back(bits(kav_decimal_unit(d)));
        kav::test::FpState after = kav::test::FpState::current();
        kav::test::FpState::restore_usual();
        ASSERT_EQ(after, before) << before.describe() << " became " << after.describe();
        for (size_t i = 0; i < counts.size(); ++i)
            ASSERT_EQ(got[i], want[i]) << "decimals " << counts[i] << " under " << before.describe();
    }
    // Rounding with it is rounding to decimals; outside the domain the unit 0
    // is invalid.
    double r;
    EXPECT_EQ(kav_round(2.675, kav_decimal_unit(2), &r), KAV_OK);
    EXPECT_EQ(r, 2.68);
    EXPECT_EQ(kav_round(2.675, kav_decimal_unit(308), &r), KAV_INVALID_ARGUMENT);
}

TEST(Api, StatusNamesAndVersion) {
    EXPECT_STREQ(kav_status_name(KAV_OK), "ok");
    EXPECT_STREQ(kav_status_name(KAV_MISSING_OPERAND), "missing operand");
    EXPECT_STREQ(kav_status_name(KAV_INVALID_ARGUMENT), "invalid argument");
    EXPECT_STREQ(kav_status_name(12345), "unknown status");
    EXPECT_STREQ(kav_version(), KAVWUMOD_VERSION);
}

// Every column function at once from several threads on the same operands,
// each thread into its own results.
TEST(Api, ColumnsFromSeveralThreadsAtOnce) {
    const std::vector<Call> calls = table_calls();
    std::vector<double> x, y;
    for (int repeat = 0; repeat < 20; ++repeat)
        for (const Call& c : calls) {
            x.push_back(value(c.x));
            y.push_back(value(c.y));
        }
    const size_t n = x.size();
    struct Run {
        std::string name;
        std::function<void(double*, int32_t*)> column;
    };
    std::vector<Run> runs;
    for (const Api& a : kav::test::API_FUNCTIONS) {
        if (a.one != nullptr) {
            runs.push_back({a.name, [&, a](double* r, int32_t* s) { a.column(n, x.data(), r, s, nullptr); }});
            continue;
        }
        runs.push_back({a.name, [&, a](double* r, int32_t* s) { a.pairs(n, x.data(), y.data(), r, s, nullptr); }});
        runs.push_back({std::string(a.name) + " one y",
                        [&, a](double* r, int32_t* s) { a.pairs_one_y(n, x.data(), 0.01, r, s, nullptr); }});
    }
    // What one thread alone gives.
    std::vector<std::vector<double>> want(runs.size(), std::vector<double>(n));
    std::vector<std::vector<int32_t>> want_status(runs.size(), std::vector<int32_t>(n));
    for (size_t k = 0; k < runs.size(); ++k) runs[k].column(want[k].data(), want_status[k].data());

    constexpr int THREADS = 4, ROUNDS = 20;
    std::vector<int> mismatches(THREADS, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            std::vector<double> out(n);
            std::vector<int32_t> status(n);
            for (int round = 0; round < ROUNDS; ++round)
                for (size_t k = 0; k < runs.size(); ++k) {
                    runs[(k + t) % runs.size()].column(out.data(), status.data());
                    const size_t j = (k + t) % runs.size();
                    mismatches[t] += std::memcmp(out.data(), want[j].data(), n * sizeof(double)) != 0;
                    mismatches[t] += std::memcmp(status.data(), want_status[j].data(), n * sizeof(int32_t)) != 0;
                }
        });
    }
    for (std::thread& t : threads) t.join();
    for (int t = 0; t < THREADS; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

// The caller's floating-point state before and after every form of every
// function: unchanged, with the same results as under the usual state, and
// no trap even with every exception unmasked.
TEST(Api, CallersFloatingPointStateIsLeftAsItWas) {
    const std::vector<Call> calls = table_calls();
    for (const kav::test::FpState& state : kav::test::unusual_fp_states()) {
        for (const Call& c : calls) {
            const Api api = api_of(c.function);
            for (size_t length : {size_t{1}, size_t{3}, size_t{200}}) {
                std::vector<double> x(length, value(c.x)), y(length, value(c.y)), out(length);
                std::vector<int32_t> status(length);
                double r = 0;
                kav::test::FpState before = state.install();
                if (length == 1) {
                    if (api.one)
                        api.one(value(c.x), &r);
                    else
                        api.two(value(c.x), value(c.y), &r);
                } else if (api.one) {
                    api.column(length, x.data(), out.data(), status.data(), nullptr);
                } else if (length == 3) {
                    api.pairs_one_y(length, x.data(), value(c.y), out.data(), status.data(), nullptr);
                } else {
                    api.pairs(length, x.data(), y.data(), out.data(), status.data(), nullptr);
                }
                kav::test::FpState after = kav::test::FpState::current();
                kav::test::FpState::restore_usual();
                ASSERT_EQ(after, before) << c.where << " (" << c.function << "), length " << length << ": "
                                         << before.describe() << " became " << after.describe();
                const std::uint64_t got = length == 1 ? bits(r) : bits(out[length - 1]);
                ASSERT_EQ(got, expected(c, KAV_QUIET_NAN_BITS)) << c.where << " under " << before.describe();
            }
        }
    }
}

// Rounding to 0.01 as a column takes an exact vector form except where the
// count lies within a hair of its rounding boundary: values placed right
// there, at every scale of the count, each with its neighbours.
TEST(Api, HundredthColumnsAtTheCountsBoundary) {
    std::vector<double> x;
    for (double count = 3; count < 0x1p53; count = count * 2.7 + 1) {
        const double n = std::floor(count);
        const double f = std::fmin(n * 1e-12, 1e-6);
        double centre = (n - 0.5 - f) * 0.01;
        for (int k = 0; k < 40; ++k) centre = std::nextafter(centre, -1.0);
        for (int k = 0; k < 80; ++k) {
            x.push_back(centre);
            x.push_back(-centre);
            centre = std::nextafter(centre, 1e300);
        }
    }
    std::vector<double> out(x.size());
    std::vector<std::int32_t> status(x.size());
    kav_round_ns(x.size(), x.data(), 0.01, out.data(), status.data(), nullptr);
    for (size_t i = 0; i < x.size(); ++i) {
        double r;
        std::int32_t s = kav_round(x[i], 0.01, &r);
        ASSERT_EQ(bits(out[i]), bits(r)) << "x " << std::hexfloat << x[i];
        ASSERT_EQ(status[i], s);
    }
}

}  // namespace
