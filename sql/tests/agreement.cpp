// The agreement run of agreement.h: the case files and random operands,
// batch by batch through an engine, each row held to the library.
#include "sql/tests/agreement.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>

#include "cases/case_file.h"
#include "cases/splitmix64.h"
#include "tests/differential/generators.h"

namespace kav::sql::test {

namespace {

// Comparing bit patterns is stricter than == on doubles: -0.0 and +0.0 count as different, and a
// NaN equals a NaN with the same bits.
std::uint64_t bits(double v) {
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}
double value(std::uint64_t b) {
    double v;
    std::memcpy(&v, &b, sizeof v);
    return v;
}

// What a row must give: NULL, or the double with these bits.
struct Expected {
    // When this is true, check never looks at bits; the engine must then give NULL whatever the
    // operands were.
    bool null;
    std::uint64_t bits;
    std::string label;  // a case's FILE:LINE (name); empty for random rows
};

// A batch and what each of its rows must give.
struct Work {
    Batch batch;
    // Entry i belongs to row i of the batch. Fill both through add_row, which keeps them in step.
    std::vector<Expected> expected;
};

class Counts {
public:
    void skip(const std::string& why) { ++skipped_[why]; }
    std::size_t run = 0;
    std::size_t differ = 0;
    // Totals the reasons and lists each with its count, in alphabetical order of the reasons: 3 of
    // "a" and 2 of "b" read "5 skipped: 3 a; 2 b", and none at all reads "0 skipped".
    std::string skipped() const {
        std::size_t total = 0;
        std::string text;
        for (const auto& [why, n] : skipped_) {
            total += n;
            text += (text.empty() ? ": " : "; ") + std::to_string(n) + " " + why;
        }
        return std::to_string(total) + " skipped" + text;
    }

private:
    std::map<std::string, std::size_t> skipped_;
};

// Form is part of the key because one C name can have both a Library and a Decimals entry. Gives
// null when no entry matches both; run_cases uses the result directly, so it relies on an entry
// being there.
const Function* sql_function(const char* c_name, Form form) {
    for (const Function& f : FUNCTIONS)
        if (f.form == form && std::strcmp(f.c_name, c_name) == 0) return &f;
    return nullptr;
}

// The library's function for a host's call: none for an argument count the
// library has no way to say; rounding with one argument is round1; a
// function of one operand takes one, whatever the count.
const LibraryFunction* library_function(unsigned slot, std::int32_t arg_count) {
    const FunctionInfo* f = function_at(slot);
    return f == nullptr ? nullptr : library_function_at(slot, f->most_operands == 1 ? 1 : arg_count);
}

// The expected outcome from the library itself.
Expected from_library(const Function& f, double x, double y, std::int32_t d) {
    double r;
    // A decimals form is held to kav_round with the unit of d, not to evaluate, so y plays no part
    // there; for the other forms d plays none.
    std::int32_t status = f.form == Form::Decimals ? kav_round(x, kav_decimal_unit(d), &r) : evaluate(f, x, y, &r);
    return {status != KAV_OK, bits(r), {}};
}

std::string shown(double v) {
    char text[64];
    // 17 significant digits tell any two finite doubles apart, and the hexadecimal bits also show
    // which NaN it is.
    std::snprintf(text, sizeof text, "%.17g (%016" PRIX64 ")", v, bits(v));
    return text;
}

// Runs a batch and holds each row to what it must give.
void check(Engine& engine, Work& work, Counts& counts) {
    const Batch& b = work.batch;
    // A random batch can end up empty when the engine could carry none of its rows.
    if (b.size() == 0) return;
    Results got;
    std::string error;
    char name[NAME_SIZE];
    sql_name(*b.f, name);
    // Both result vectors must have one entry per row before the loop below may index them.
    if (!engine.run(b, got, error) || got.value.size() != b.size() || got.null.size() != b.size()) {
        std::fprintf(stderr, "%s: %s: the query failed: %s\n", engine.name(), name,
                     error.empty() ? "wrong number of rows" : error.c_str());
        // No row of a failed query can be trusted to agree, so all of them count as differing and
        // none as run.
        counts.differ += b.size() == 0 ? 1 : b.size();
        return;
    }
    for (std::size_t i = 0; i < b.size(); ++i) {
        const Expected& e = work.expected[i];
        ++counts.run;
        // A NULL agrees only with an expected NULL, and a double only with an expected double of
        // the same bits, so +0.0 where the library gives -0.0 is a difference.
        if (got.null[i] ? e.null : !e.null && bits(got.value[i]) == e.bits) continue;
        // Every difference is counted but only the first 20 are printed. The count is shared by
        // all batches of the run, so a failed query of 20 rows or more also silences the details
        // of later ones.
        if (++counts.differ <= 20) {
            std::string operands = b.x_null[i] ? "NULL" : shown(b.x[i]);
            if (b.f->operands == 2)
                operands += ", " + (b.y_null[i] ? std::string("NULL")
                                    : b.f->form == Form::Decimals ? std::to_string(b.d[b.one_y ? 0 : i])
                                                                  : shown(b.y[b.one_y ? 0 : i]));
            std::fprintf(stderr, "%s: %s(%s)%s: gave %s, the library %s%s%s\n", engine.name(), name,
                         operands.c_str(), b.one_y ? " (one second operand for all)" : "",
                         got.null[i] ? "NULL" : shown(got.value[i]).c_str(),
                         e.null ? "NULL" : shown(value(e.bits)).c_str(), e.label.empty() ? "" : " at ",
                         e.label.c_str());
        }
    }
}

// The batch's f and one_y must be set before the first row, since they decide where the second
// operand goes. The value and flag of a NULL operand are both stored, so that the row numbers stay
// aligned.
void add_row(Work& w, double x, double y, std::int32_t d, bool x_null, bool y_null, Expected e) {
    Batch& b = w.batch;
    b.x.push_back(x);
    // x has already been pushed, so a size of 1 means this is the first row.
    if (b.f->operands == 2 && (!b.one_y || b.x.size() == 1)) {  // one_y: the first row's alone
        if (b.f->form == Form::Decimals)
            b.d.push_back(d);
        else
            b.y.push_back(y);
    }
    b.x_null.push_back(x_null);
    b.y_null.push_back(y_null);
    w.expected.push_back(std::move(e));
}

// --- The case files --------------------------------------------------------

void run_cases(Engine& engine, const Options& o, Counts& counts) {
    std::vector<cases::Case> all;
    for (const char* part : {cases::CONFORMANCE, cases::WORST}) {
        std::string error;
        if (!cases::read_cases(o.cases + "/" + part, all, error)) {
            std::fprintf(stderr, "%s: %s\n", engine.name(), error.c_str());
            // An unreadable case file counts as one difference, so the run fails instead of
            // passing with nothing tested.
            ++counts.differ;
            return;
        }
    }
    // The counts of decimals by the bits of their units: a case of rounding
    // to such a unit runs through the decimals form too.
    std::unordered_map<std::uint64_t, std::int32_t> count_of_unit;
    // These are 616 counts, -308 to 307. The lookup is by exact bits: a case with y = 0.01 matches
    // d = 2 only if kav_decimal_unit(2) has those very bits.
    for (std::int32_t d = -308; d <= 307; ++d) count_of_unit.emplace(bits(kav_decimal_unit(d)), d);

    std::map<const Function*, Work> work;
    // Makes a function's batch on first use. Setting the fields again on later calls changes
    // nothing, and f has to be there before add_row reads it.
    auto batch_of = [&](const Function* f) -> Work& {
        Work& w = work[f];
        w.batch.f = f;
        w.batch.rows_alone = true;
        return w;
    };
    std::size_t decimals = 0;
    for (const cases::Case& c : all) {
        const LibraryFunction* lib = library_function(c.call.slot, c.call.arg_count);
        if (lib == nullptr) {
            counts.skip("with no counterpart in the library (an argument count of the host's only)");
            continue;
        }
        const Function* f = sql_function(lib->name, Form::Library);
        const double x = value(c.call.x), y = value(c.call.y);
        const char* why = engine.cannot_carry(x);
        // y is tested only when the function takes it, so an odd value in an unused y does not
        // cost a case.
        if (why == nullptr && f->operands == 2) why = engine.cannot_carry(y);
        if (why != nullptr) {
            counts.skip(why);
            continue;
        }
        const Expected e{c.status != KAV_OK, c.result_with(KAV_QUIET_NAN_BITS), c.label()};
        add_row(batch_of(f), x, y, 0, false, false, e);
        auto d = count_of_unit.find(c.call.y);
        // The name of the second operand matters as well as its bits: a divisor that happens to
        // equal a decimal unit must not go through a decimals form. A case that passes gives two
        // rows, so more rows than cases can run.
        if (f->operands == 2 && d != count_of_unit.end() && std::strcmp(f->second, "unit") == 0) {
            add_row(batch_of(sql_function(lib->name, Form::Decimals)), x, 0, d->second, false, false, e);
            ++decimals;
        }
    }
    const std::size_t before = counts.run, differ = counts.differ;
    for (auto& [f, w] : work) check(engine, w, counts);
    std::printf("%s: cases: %zu of %s/{%s,%s}: %zu rows run (%zu through a decimals form), %s; %zu differ\n",
                engine.name(), all.size(), o.cases.c_str(), cases::CONFORMANCE, cases::WORST, counts.run - before,
                decimals, counts.skipped().c_str(), counts.differ - differ);
}

// --- Random operands -----------------------------------------------------

// Units bound once for a whole query (DuckDB's constant second operand):
// the common ones, which have vector forms of their own, and others.
constexpr double ONE_FOR_ALL_UNITS[] = {0.01, 0.05, 1, 0.1, 0.25, 0.001, 0.3, 2.5, 1e-7};
constexpr double ONE_FOR_ALL_Y[] = {3, 0.01, 7.5, -2};     // mod
constexpr double ONE_FOR_ALL_LENGTHS[] = {3, 4, 6, 8, 9};  // trunc_len
// The default 1000000 operands make 16 batches: 15 of 65536 rows and a last one of 16960.
constexpr std::size_t BATCH = std::size_t{1} << 16;

// An FNV-1a hash of the symbol, mixed with the run's seed, gives each function its own stream,
// which the same seed reproduces. The cast keeps the hash the same whether char is signed or not.
std::uint64_t seed_for(std::uint64_t seed, const char* symbol) {
    std::uint64_t h = 0xCBF2'9CE4'8422'2325;
    for (const char* p = symbol; *p != '\0'; ++p) h = (h ^ static_cast<unsigned char>(*p)) * 0x0000'0100'0000'01B3;
    return seed ^ h;
}

// A count of decimals: mostly the counts people write, some across the
// whole domain and beyond it, and the ends of 32 bits.
std::int32_t random_count(SplitMix64& s) {
    // One draw serves both choices: r % 10 picks the kind, the bits above the lowest 8 pick the
    // value. Case 0 spans -330 to 330, and the default, eight draws in ten, -20 to 20.
    const std::uint64_t r = s.next();
    switch (r % 10) {
    case 0: return static_cast<std::int32_t>((r >> 8) % 661) - 330;
    case 1: {
        constexpr std::int32_t EDGES[] = {INT32_MIN, INT32_MAX, -309, -308, 307, 308, 0};
        return EDGES[(r >> 8) % 7];
    }
    default: return static_cast<std::int32_t>((r >> 8) % 41) - 20;
    }
}

// The index wraps around. With the default 16 batches, k / 4 only reaches 0 to 3, so of the nine
// units just the first four are used; the ninth needs more than 2293760 operands.
template <std::size_t N>
double pick(const double (&from)[N], std::uint64_t k) { return from[k % N]; }

void run_random(Engine& engine, const Options& o, Counts& counts) {
    const std::size_t before = counts.run, differ = counts.differ;
    for (const Function& f : FUNCTIONS) {
        const std::uint64_t seed = seed_for(o.seed, f.symbol);
        SplitMix64 counts_stream{seed};
        for (std::size_t start = 0, k = 0; start < o.random; start += BATCH, ++k) {
            Work w;
            w.batch.f = &f;
            // Every fourth batch binds one second operand for all its rows.
            w.batch.one_y = f.operands == 2 && k % 4 == 3;
            const std::size_t n = o.random - start < BATCH ? o.random - start : BATCH;
            double one_y = 0;
            // Drawn for every batch, used or not, so the stream of counts advances the same way
            // for all functions' batches of a kind.
            std::int32_t one_d = random_count(counts_stream);
            if (w.batch.one_y)
                one_y = std::strcmp(f.c_name, "mod") == 0         ? pick(ONE_FOR_ALL_Y, k / 4)
                        : std::strcmp(f.c_name, "trunc_len") == 0 ? pick(ONE_FOR_ALL_LENGTHS, k / 4)
                                                                  : pick(ONE_FOR_ALL_UNITS, k / 4);
            for (std::size_t i = start; i < start + n; ++i) {
                const Call call = diff::generate(seed, i, f.slot);
                const double x = value(call.x);
                const double y = w.batch.one_y ? one_y : value(call.y);
                // Drawn before any row is skipped, so the counts that go with row i do not depend
                // on which operands an engine can carry.
                const std::int32_t d = w.batch.one_y ? one_d : random_count(counts_stream);
                // NULLs here and there, in either operand.
                const bool x_null = i % 101 == 7, y_null = f.operands == 2 && i % 103 == 11 && !w.batch.one_y;
                // A NULL operand is bound as NULL, so its value need not be one the engine can
                // carry. The same holds for y below, and a count of decimals is an integer that is
                // not asked about.
                const char* why = x_null ? nullptr : engine.cannot_carry(x);
                if (why == nullptr && f.operands == 2 && f.form == Form::Library && !y_null)
                    why = engine.cannot_carry(y);
                if (why != nullptr) {
                    counts.skip(why);
                    continue;
                }
                // A NULL operand must give NULL, so the library is not called for it.
                Expected e = x_null || y_null ? Expected{true, 0, {}} : from_library(f, x, y, d);
                add_row(w, x, y, d, x_null, y_null, std::move(e));
            }
            // Checking here, batch by batch, keeps no more than 65536 rows in memory.
            check(engine, w, counts);
        }
    }
    std::printf("%s: random: %zu functions x %zu operands (seed %" PRIu64 "): %zu rows run, %s; %zu differ\n",
                engine.name(), FUNCTION_COUNT, o.random, o.seed, counts.run - before, counts.skipped().c_str(),
                counts.differ - differ);
}

}  // namespace

bool parse_options(int argc, char** argv, Options& o, std::vector<std::string>& rest) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        char* end = nullptr;
        if (a.rfind("--cases=", 0) == 0) {
            o.cases = a.substr(8);
        } else if (a.rfind("--random=", 0) == 0) {
            o.random = std::strtoull(a.c_str() + 9, &end, 10);
            // The whole rest of the argument must be digits strtoull can read: "--random=10x"
            // stops at the x and is refused.
            if (*end != '\0') return std::fprintf(stderr, "bad %s\n", a.c_str()), false;
        } else if (a.rfind("--seed=", 0) == 0) {
            o.seed = std::strtoull(a.c_str() + 7, &end, 10);
            if (*end != '\0') return std::fprintf(stderr, "bad %s\n", a.c_str()), false;
        } else {
            // Unknown arguments are not errors here; the caller judges them, as the DuckDB test
            // does with --extension=.
            rest.push_back(a);
        }
    }
    if (o.cases.empty()) return std::fprintf(stderr, "give --cases=DIR (the folder of the case files)\n"), false;
    return true;
}

std::size_t run_agreement(Engine& engine, const Options& o) {
    // Separate counts give each run its own skip reasons and its own 20 printed differences. The
    // random run goes ahead even when the cases differ.
    Counts cases, random;
    run_cases(engine, o, cases);
    run_random(engine, o, random);
    return cases.differ + random.differ;
}

bool expect_value(const char* engine, const char* query, bool got_null, double got, bool want_null, double want) {
    // The same rule as in check: an example that wants -0.0 fails on +0.0.
    if (got_null ? want_null : !want_null && bits(got) == bits(want)) return true;
    std::fprintf(stderr, "%s: %s gave %s, not %s\n", engine, query, got_null ? "NULL" : shown(got).c_str(),
                 want_null ? "NULL" : shown(want).c_str());
    return false;
}

bool same_listing(const char* engine, const char* where, const std::set<std::string>& want,
                  const std::set<std::string>& got) {
    // The two loops report each direction on its own: first rows wanted but not listed, then rows
    // listed but not wanted. As these are sets, a row the engine lists twice counts once.
    for (const std::string& row : want)
        if (!got.count(row)) std::fprintf(stderr, "%s: %s lacks %s\n", engine, where, row.c_str());
    for (const std::string& row : got)
        if (!want.count(row)) std::fprintf(stderr, "%s: %s has %s too\n", engine, where, row.c_str());
    std::printf("%s: %s: %zu kav_ functions listed, %zu expected\n", engine, where, got.size(), want.size());
    return want == got;
}

}  // namespace kav::sql::test
