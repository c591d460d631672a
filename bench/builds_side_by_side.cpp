// Two builds of the C library side by side in one run: every column, at
// 10^7 and at 10^5 values, in each row of variants, and every function of
// one value, timed in turn build after build, repetition by repetition
// (the order swapped every other repetition), and reported as the median of
// the per-repetition ratios (after / before), with their spread.
//
//   kav_builds_side_by_side --before=OLD.so --after=NEW.so [--repeat=R] [--rows=avx512,avx2,baseline]
//                           [--only=TEXT]
//
// Each row gets a copy of each library of its own, loaded with KAV_FORMS set
// to the row and pinned by a first call (the library chooses its row once);
// a row the processor lacks is left out, and a library that reports another
// row than the one forced (kav_column_row; a build before it cannot say)
// stops the run. The operands are the benchmarks' mixed pools (operands.h).
// Pin it to one processor (taskset -c N) on a shared machine.
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <kavwumod/kavwumod.h>

#include "bench/operands.h"

namespace {

using Value = int32_t (*)(double, double*);
using Pair = int32_t (*)(double, double, double*);

// Copying a Library copies only the handle, and no destructor closes it; main keeps one copy of
// each in `loaded` and closes those after the last run.
struct Library {
    void* handle = nullptr;
    // The cast checks nothing, so F has to match the C signature behind the name. A missing symbol
    // ends the process with status 2, which is why callers use the result without a null test.
    template <class F>
    F get(const char* name) const {
        void* f = dlsym(handle, name);
        if (f == nullptr) {
            std::fprintf(stderr, "kav_builds_side_by_side: no %s\n", name);
            std::exit(2);
        }
        return reinterpret_cast<F>(f);
    }
};

// A copy of the library at `path` for `row` (empty: the processor's own),
// with the row pinned.
Library load(const std::string& path, const std::string& row, const std::string& folder, const std::string& tag) {
    // The tag and the row both go into the file name because dlopen hands back the handle already
    // open when given the same file again. Two rows sharing one file would share one pinned
    // choice, and the second row would be measured with the first one's code.
    const std::string copy = folder + "/" + tag + "_" + (row.empty() ? "own" : row) + ".so";
    std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing);
    // Has to come before the dlopen and the first call below, since the library settles its row
    // once and later changes to the variable don't reach it.
    if (!row.empty()) setenv("KAV_FORMS", row.c_str(), 1);
    Library l;
    l.handle = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (l.handle == nullptr) {
        std::fprintf(stderr, "kav_builds_side_by_side: %s\n", dlerror());
        std::exit(2);
    }
    // Gives the call valid addresses for operand and result while the count of zero leaves no
    // values to work on.
    double none = 0;
    l.get<kav_column1_fn>("kav_floor_n")(0, &none, &none, nullptr, nullptr);  // the row is chosen here
    // The environment belongs to the whole process, so the setting is dropped as soon as this copy
    // has chosen, and nothing loaded later inherits it.
    unsetenv("KAV_FORMS");
    // Looked up with dlsym directly because get would end the run on a missing name, whereas here
    // a null result only means that the build can't report its row and the comparison is skipped.
    if (auto in_force = reinterpret_cast<const char* (*)()>(dlsym(l.handle, "kav_column_row"));
        in_force != nullptr && !row.empty() && row != in_force()) {
        std::fprintf(stderr, "kav_builds_side_by_side: %s: KAV_FORMS=%s, but the columns run the row %s\n",
                     path.c_str(), row.c_str(), in_force());
        std::exit(2);
    }
    return l;
}

// Only the two vector rows are tested against the processor. Any other name passes, so a misspelt
// row is left for the comparison with kav_column_row in load.
bool has_row(const std::string& row) {
    if (row == "avx512") return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
                                __builtin_cpu_supports("avx512vl");
    if (row == "avx2") return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return true;
}

// The loop over the operands lies inside `run`, so the indirect call through std::function is paid
// once per measurement and not once per value.
double seconds(const std::function<void()>& run) {
    const auto t0 = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// One line of the final table. The three vectors grow together, one entry per repetition, so the
// same index in each belongs to the same before and after pair.
struct Item {
    std::string name;
    double per;  // values per run, for ns per value
    std::function<void()> before, after;
    std::vector<double> before_s, after_s, ratios;
};

// Takes a copy so that sorting leaves the caller's repetition order alone. The input must not be
// empty: nine values give v[4], four give the mean of v[1] and v[2].
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Cuts at commas and drops empty parts. For "avx2,,baseline" the commas are found at 4 and 5, the
// second yields nothing, and the last search finds none, so min turns npos into the size 14 and
// "baseline" is taken; `at` then becomes 15 and the loop ends.
std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (at <= text.size()) {
        const std::size_t comma = std::min(text.find(',', at), text.size());
        if (comma > at) parts.push_back(text.substr(at, comma - at));
        at = comma + 1;
    }
    return parts;
}

}  // namespace

int main(int argc, char** argv) {
    std::string before_path, after_path, only;
    std::vector<std::string> rows = {"avx512", "avx2", "baseline"};
    int repeat = 9;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // rfind with position 0 can match only at the start, which makes it a prefix test. The
        // number given to substr is the length of the prefix, 9 for "--before=", and must change
        // with it.
        if (a.rfind("--before=", 0) == 0) before_path = a.substr(9);
        else if (a.rfind("--after=", 0) == 0) after_path = a.substr(8);
        else if (a.rfind("--repeat=", 0) == 0) repeat = std::atoi(a.c_str() + 9);
        else if (a.rfind("--rows=", 0) == 0) rows = split(a.substr(7));
        else if (a.rfind("--only=", 0) == 0) only = a.substr(7);
        else {
            std::fprintf(stderr, "usage: kav_builds_side_by_side --before=OLD.so --after=NEW.so [--repeat=R] "
                                 "[--rows=avx512,avx2,baseline] [--only=TEXT]\n");
            return 2;
        }
    }
    // atoi gives 0 for text that is no number, so that is refused here too. At least one
    // repetition is needed because median and minmax_element below read from the collected times.
    if (before_path.empty() || after_path.empty() || repeat < 1) {
        std::fprintf(stderr, "kav_builds_side_by_side: --before and --after name the two builds\n");
        return 2;
    }
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char folder_template[] = "/tmp/kav_side_by_side_XXXXXX";
    const std::string folder = mkdtemp(folder_template);

    using namespace kav::bench;
    // The sizes depend on each other: 100 slices of SHORT fill LONG exactly, and ONE, 1,048,576,
    // stays below LONG, so the single-value loops can read from the same pools.
    const std::size_t LONG = 10'000'000, SHORT = 100'000, ONE = 1u << 20;
    const std::vector<double> x = make_values(LONG), m = make_magnitudes(x), d = make_divisors(LONG);
    std::vector<double> units(LONG), other_units(LONG);
    const double COMMON[] = {0.01, 0.05, 0.1, 0.25, 0.5, 0.001, 1, 5, 10, 100, 1000, 0.02};
    const double OTHER[] = {0.3, 2.5, 0.07};
    // The units change from one element to the next, with periods of 12 and 3: element 13 gets
    // COMMON[1], 0.05, and OTHER[1], 2.5.
    for (std::size_t i = 0; i < LONG; ++i) units[i] = COMMON[i % 12], other_units[i] = OTHER[i % 3];
    // The closures built below keep raw pointers into these vectors and into the operand pools, so
    // none of them may be resized or destroyed before the last run. Items overwrite one another's
    // results, and both builds write the same status column.
    std::vector<double> out_before(LONG), out_after(LONG);
    std::vector<std::int32_t> status(LONG);

    std::vector<Item> items;
    // A column over n values of `in` (and `y` for two columns), results and
    // statuses written; at 10^5 over a hundred slices in turn.
    auto column_items = [&](const std::string& row, const Library& b, const Library& a) {
        // `kind` picks the signature the symbol is cast to, so it must agree with the symbol: `y`
        // is read as a column only for kind 2, and `y_all` is passed only for kind 3.
        struct C {
            const char* name;
            const char* symbol;
            int kind;  // 1 one column, 2 two columns, 3 a column and one value
            const std::vector<double>* in;
            const std::vector<double>* y;
            double y_all;
        };
        const C cs[] = {
            {"floor", "kav_floor_n", 1, &x, nullptr, 0},   {"ceil", "kav_ceil_n", 1, &x, nullptr, 0},
            {"snap", "kav_snap_n", 1, &x, nullptr, 0},     {"int", "kav_int_n", 1, &x, nullptr, 0},
            {"abs", "kav_abs_n", 1, &x, nullptr, 0},       {"sign", "kav_sign_n", 1, &x, nullptr, 0},
            {"sqrt", "kav_sqrt_n", 1, &m, nullptr, 0},     {"recip", "kav_recip_n", 1, &x, nullptr, 0},
            {"round1", "kav_round1_n", 1, &x, nullptr, 0}, {"mod_n", "kav_mod_n", 2, &x, &d, 0},
            {"mod_ns 0.1", "kav_mod_ns", 3, &x, nullptr, 0.1},
            {"round_n (12 units)", "kav_round_n", 2, &x, &units, 0},
            {"round_n (0.3, 2.5, 0.07)", "kav_round_n", 2, &x, &other_units, 0},
            {"round_ns 0.01", "kav_round_ns", 3, &x, nullptr, 0.01}, {"round_ns 0.05", "kav_round_ns", 3, &x, nullptr, 0.05},
            {"round_ns 0.1", "kav_round_ns", 3, &x, nullptr, 0.1},   {"round_ns 0.25", "kav_round_ns", 3, &x, nullptr, 0.25},
            {"round_ns 0.5", "kav_round_ns", 3, &x, nullptr, 0.5},   {"round_ns 0.001", "kav_round_ns", 3, &x, nullptr, 0.001},
            {"round_ns 1", "kav_round_ns", 3, &x, nullptr, 1},       {"round_ns 5", "kav_round_ns", 3, &x, nullptr, 5},
            {"round_ns 1000", "kav_round_ns", 3, &x, nullptr, 1000}, {"round_ns 0.3", "kav_round_ns", 3, &x, nullptr, 0.3},
            {"round_ns 2.5", "kav_round_ns", 3, &x, nullptr, 2.5},
            {"round_ns 1/1500", "kav_round_ns", 3, &x, nullptr, 1.0 / 1500},
            {"trunc_len_ns 4", "kav_trunc_len_ns", 3, &x, nullptr, 4},
        };
        for (const C& c : cs) {
            for (const std::size_t n : {LONG, SHORT}) {
                // This full text is what --only searches, so "avx2 floor 10^5" can be selected by
                // row, by function or by length.
                const std::string name = row + " " + c.name + (n == LONG ? " 10^7" : " 10^5");
                if (!only.empty() && name.find(only) == std::string::npos) continue;
                // The function returned outlives `c`, `l` and this lambda, so the inner closures
                // capture by value the pointers and numbers copied into locals here; capturing `c`
                // by reference would leave them dangling.
                auto make = [&, n](const Library& l, std::vector<double>& out) -> std::function<void()> {
                    // At the short length, slice 99 starts at 9,900,000 and ends at 10,000,000,
                    // the end of the pools. Both lengths therefore process 10^7 values per run,
                    // which is the divisor stored in the item.
                    const int slices = n == LONG ? 1 : 100;
                    const double* in = c.in->data();
                    const double* y = c.y != nullptr ? c.y->data() : nullptr;
                    double* r = out.data();
                    std::int32_t* st = status.data();
                    const double y_all = c.y_all;
                    if (c.kind == 1) {
                        auto f = l.get<kav_column1_fn>(c.symbol);
                        return [=] { for (int s = 0; s < slices; ++s) f(n, in + s * n, r + s * n, st + s * n, nullptr); };
                    }
                    if (c.kind == 2) {
                        auto f = l.get<kav_column2_fn>(c.symbol);
                        return [=] { for (int s = 0; s < slices; ++s) f(n, in + s * n, y + s * n, r + s * n, st + s * n, nullptr); };
                    }
                    auto f = l.get<kav_column2s_fn>(c.symbol);
                    return [=] { for (int s = 0; s < slices; ++s) f(n, in + s * n, y_all, r + s * n, st + s * n, nullptr); };
                };
                // Both symbols are resolved while the item is built, so a function absent from
                // either build stops the program before anything is timed.
                items.push_back({name, static_cast<double>(n == LONG ? LONG : 100 * SHORT), make(b, out_before),
                                 make(a, out_after), {}, {}, {}});
            }
        }
    };
    // A function of one value over 2^20 operands.
    auto value_items = [&](const Library& b, const Library& a) {
        struct V {
            const char* name;
            const char* symbol;
            const std::vector<double>* in;
            const std::vector<double>* y;
            double y_all;  // with y null: the second operand of every call, or NaN for a function of one value
        };
        // NaN serves as the mark for "no second operand" because it is the one value that differs
        // from itself, which the test in `make` relies on. Zero would not do as the mark without
        // also looking at `y`, since the rows with a second column hold 0 here.
        const double ONE_VALUE = __builtin_nan("");
        const V vs[] = {
            {"kav_abs", "kav_abs", &x, nullptr, ONE_VALUE},     {"kav_sign", "kav_sign", &x, nullptr, ONE_VALUE},
            {"kav_sqrt", "kav_sqrt", &m, nullptr, ONE_VALUE},   {"kav_recip", "kav_recip", &x, nullptr, ONE_VALUE},
            {"kav_ceil", "kav_ceil", &x, nullptr, ONE_VALUE},   {"kav_floor", "kav_floor", &x, nullptr, ONE_VALUE},
            {"kav_snap", "kav_snap", &x, nullptr, ONE_VALUE},   {"kav_int", "kav_int", &x, nullptr, ONE_VALUE},
            {"kav_round1", "kav_round1", &x, nullptr, ONE_VALUE}, {"kav_mod", "kav_mod", &x, &d, 0},
            {"kav_round 0.01", "kav_round", &x, nullptr, 0.01}, {"kav_round 1", "kav_round", &x, nullptr, 1},
            {"kav_round 0.3", "kav_round", &x, nullptr, 0.3},   {"kav_round 0.07", "kav_round", &x, nullptr, 0.07},
            {"kav_round (12 units)", "kav_round", &x, &units, 0}, {"kav_trunc_len 4", "kav_trunc_len", &x, nullptr, 4},
        };
        for (const V& v : vs) {
            const std::string name = std::string("one value ") + v.name;
            if (!only.empty() && name.find(only) == std::string::npos) continue;
            auto make = [&](const Library& l, std::vector<double>& out) -> std::function<void()> {
                const double* in = v.in->data();
                const double* y = v.y != nullptr ? v.y->data() : nullptr;
                double* r = out.data();
                const double y_all = v.y_all;
                if (y == nullptr && y_all != y_all) {
                    auto f = l.get<Value>(v.symbol);
                    // The call goes through a pointer obtained at run time, so the compiler can
                    // neither inline it nor drop it, though the returned status is ignored.
                    return [=] { for (std::size_t i = 0; i < ONE; ++i) f(in[i], r + i); };
                }
                auto f = l.get<Pair>(v.symbol);
                if (y != nullptr) return [=] { for (std::size_t i = 0; i < ONE; ++i) f(in[i], y[i], r + i); };
                return [=] { for (std::size_t i = 0; i < ONE; ++i) f(in[i], y_all, r + i); };
            };
            items.push_back({name, static_cast<double>(ONE), make(b, out_before), make(a, out_after), {}, {}, {}});
        }
    };

    std::vector<std::string> kept;
    for (const std::string& row : rows) {
        if (!has_row(row)) {
            std::printf("the processor has no row %s: left out\n", row.c_str());
            continue;
        }
        kept.push_back(row);
    }
    std::vector<Library> loaded;
    // Every row's libraries are loaded and stay open together, because the timing loop goes
    // through all items in each repetition instead of finishing one row first.
    for (const std::string& row : kept) {
        const Library b = load(before_path, row, folder, "before"), a = load(after_path, row, folder, "after");
        column_items(row, b, a);
        // Comparing addresses finds the first element, which works because `row` is a reference
        // into `kept`. The single-value items carry no row in their names and are added once, from
        // the first row's copies.
        if (&row == &kept.front()) value_items(b, a);
        loaded.push_back(b);
        loaded.push_back(a);
    }
    for (Item& item : items) item.before(), item.after();  // pages and caches in place, once
    for (int rep = 0; rep < repeat; ++rep) {
        for (Item& item : items) {
            double tb, ta;
            // Whatever the second run gains or loses from following the first falls on each build
            // in turn. With an odd count such as the default 9, the before build goes first once
            // more than the after build.
            if (rep % 2 == 0) tb = seconds(item.before), ta = seconds(item.after);
            else ta = seconds(item.after), tb = seconds(item.before);
            item.before_s.push_back(tb);
            item.after_s.push_back(ta);
            // The two times were taken back to back, so a slow spell of the machine tends to weigh
            // on both and largely cancels in their quotient.
            item.ratios.push_back(ta / tb);
        }
    }
    char host[256] = "";
    gethostname(host, sizeof host);
    std::printf("before %s, after %s; %d alternated repetitions; median of the per-repetition ratios\n\n",
                before_path.c_str(), after_path.c_str(), repeat);
    std::printf("| measurement | before ns/value | after ns/value | after / before (median) | lowest | highest |\n");
    std::printf("|---|---:|---:|---:|---:|---:|\n");
    double worst = 0;
    std::string worst_name;
    for (const Item& item : items) {
        // The median of the ratios need not equal the quotient of the two medians printed beside
        // it: before times 1, 2, 4 and after times 3, 4, 1 give ratios 3, 2, 0.25 with median 2,
        // while the medians 3 and 2 divide to 1.5.
        const double r = median(item.ratios);
        const auto [lo, hi] = std::minmax_element(item.ratios.begin(), item.ratios.end());
        // Seconds per run become nanoseconds per value: 0.02 s over 10^7 values prints as 2.00.
        std::printf("| %s | %.2f | %.2f | %.3f | %.3f | %.3f |\n", item.name.c_str(), median(item.before_s) / item.per * 1e9,
                    median(item.after_s) / item.per * 1e9, r, *lo, *hi);
        // The strict comparison keeps the earlier item on a tie. If --only or --rows left no
        // items, the closing line shows 0.000 and an empty name.
        if (r > worst) worst = r, worst_name = item.name;
    }
    std::printf("\nhighest median ratio: %.3f (%s)\n", worst, worst_name.c_str());
    // Closing must wait until here, as the items hold function pointers into these libraries;
    // after it no item may be run again.
    for (Library& l : loaded) dlclose(l.handle);
    std::filesystem::remove_all(folder);
    return 0;
}
