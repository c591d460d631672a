// kav_api_diff --columns: every column form of the C library, in each row of
// processors, against both arithmetic models, value by value.
//
//   kav_api_diff --columns [--seed=S] [--count=N] [--first=C] [--jobs=J]
//                [--row=avx512,avx2,baseline] [--column=NAME,...] [--max-reports=N]
//                [--progress=SECONDS] [--list]
//
// For each column (a function, with one unit or divisor for all where it
// takes one: "round_ns:0.01", "round_ns:tiny", "mod_ns", ...) columns of
// 1 to 4096 values (one in eight of 1 to 16), so that the lanes, the tails
// and the queue of lanes for the model all run, are drawn from the
// generators aimed at that form's decision points (generators.h) mixed with
// the differential runner's mix, until N values per column (whole columns).
// Each value is computed by the x87 model and by the soft model, which must
// agree; then one child process per row (KAV_FORMS set before its first
// call, so that the library chooses that row's forms) runs the column form
// on the same memory, and every result and status must be the models'. The
// models' work, the costly part, is done once for all rows; a parent fills
// one batch of columns while the rows check the last.
//
// Column C of a column name depends only on the seed, the name and C, so
// that a mismatch is repeated with --column=NAME --first=C --count=1
// --jobs=1 (each report prints the command). --jobs=J runs J such parents,
// each with its rows, on columns C = first + j (mod J).
//
// Exit status: 0 when everything agreed, 1 on any mismatch, 2 on bad
// options.
#include "tests/differential/column_check.h"

#include <kavwumod/kavwumod.h>

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "catalog/functions.h"
#include "tests/api/api_functions.h"
#include "tests/differential/generators.h"
#include "tests/support/model_functions.h"

namespace kav::column_check {

namespace {

using diff::Rng;

// One reads a single operand per value, Pairs reads x and y from two columns, and PairScalar reads
// a column of x against one unit or divisor passed by value.
enum class Shape { One, Pairs, PairScalar };
// How the unit (or divisor) of a PairScalar column is chosen: fixed, or
// drawn per column.
enum class Draw { Fixed, Tiny, Reciprocal, CleanUp, Divisor };

// A column form to check: the library's function of `slot` with `operands`
// (rounding with one is round1), in one of its shapes.
struct Column {
    std::string name;
    unsigned slot;
    std::int32_t operands;
    Shape shape;
    Draw draw = Draw::Fixed;
    std::uint64_t unit = 0;
};

// These two copy bits without converting, so the sign of a zero and the fraction bits of a NaN
// take part in comparisons and reports.
std::uint64_t bits(double d) { return __builtin_bit_cast(std::uint64_t, d); }
double value(std::uint64_t b) { return __builtin_bit_cast(double, b); }

std::vector<Column> all_columns() {
    std::vector<Column> c = {
        {"ceil", SLOT_CEIL, 1, Shape::One},   {"floor", SLOT_FLOOR, 1, Shape::One},
        {"snap", SLOT_SNAP, 1, Shape::One},   {"int", SLOT_INT, 1, Shape::One},
        {"sqrt", SLOT_SQRT, 1, Shape::One},   {"recip", SLOT_RECIP, 1, Shape::One},
        {"mod_n", SLOT_MOD, 2, Shape::Pairs}, {"mod_ns", SLOT_MOD, 2, Shape::PairScalar, Draw::Divisor},
        {"round1", SLOT_ROUND, 1, Shape::One}, {"round_n", SLOT_ROUND, 2, Shape::Pairs},
    };
    static const struct {
        const char* name;
        double unit;
    } UNITS[] = {{"0.01", 0.01}, {"0.05", 0.05}, {"0.1", 0.1},   {"0.25", 0.25}, {"0.5", 0.5},
                 {"0.001", 0.001}, {"1", 1},     {"5", 5},       {"1000", 1000}, {"0.3", 0.3},
                 {"2.5", 2.5},   {"0.07", 0.07}, {"0.02", 0.02}, {"10", 10},     {"3E-5", 3E-5},
                 {"2^52+1", 4503599627370497.0}};
    for (const auto& u : UNITS)
        c.push_back({std::string("round_ns:") + u.name, SLOT_ROUND, 2, Shape::PairScalar, Draw::Fixed, bits(u.unit)});
    c.push_back({"round_ns:tiny", SLOT_ROUND, 2, Shape::PairScalar, Draw::Tiny});
    c.push_back({"round_ns:1/m", SLOT_ROUND, 2, Shape::PairScalar, Draw::Reciprocal});
    c.push_back({"round_ns:clean-up", SLOT_ROUND, 2, Shape::PairScalar, Draw::CleanUp});
    return c;
}

// Hashing the name, not the position in the list, keeps a column's values the same when --column
// selects a few entries or the list is reordered.
std::uint64_t name_hash(const std::string& s) {
    std::uint64_t h = 0xCBF2'9CE4'8422'2325;
    for (unsigned char ch : s) h = (h ^ ch) * 0x100'0000'01B3;
    return h;
}

// --- The values of one column ----------------------------------------------

constexpr std::size_t CAPACITY = 4096 + 8;

// Takes only x from a generated input; the y and the count that come with it are dropped.
std::uint64_t general(Rng& rng, unsigned slot) { return diff::generate(rng.next(), rng.next(), slot).x; }

// x (and y, for Pairs) of one value of column `c` whose unit is `unit`.
void draw_value(const Column& c, std::uint64_t unit, Rng& rng, std::uint64_t& x, std::uint64_t& y) {
    y = unit;
    switch (c.slot) {
    case SLOT_CEIL: case SLOT_FLOOR: case SLOT_SNAP: case SLOT_INT:
        x = rng.coin() ? diff::integer_decision_operand(rng) : general(rng, 3);
        return;
    case SLOT_SQRT:
        x = rng.coin() ? (rng.coin() ? diff::sqrt_midpoint_operand(rng) : diff::sqrt_decision_operand(rng)) : general(rng, 10);
        return;
    case SLOT_RECIP:
        x = rng.one_in(4)   ? diff::step_ulps(bits(std::ldexp(1.0, static_cast<int>(rng.between(-1030, 1023)))), rng.between(-3, 3))
            : rng.one_in(3) ? diff::recip_decision_operand(rng)
                            : general(rng, 7);
        return;
    case SLOT_MOD:
        if (c.shape == Shape::Pairs) {
            Call in;
            if (rng.coin()) {
                diff::mod_decision_operands(rng, in);
            } else {
                in = diff::generate(rng.next(), rng.next(), 6);
            }
            x = in.x;
            y = in.y;
            return;
        }
        switch (rng.below(3)) {
        case 0: {  // quotients near 2^11, 2^62, 2^64 and integers of every size, a few units away
            static const int POWERS[] = {10, 11, 12, 61, 62, 63, 64};
            const long double t = rng.coin() ? std::ldexp(1.0L, POWERS[rng.below(7)]) + static_cast<long double>(rng.between(-3, 3))
                                             : std::floor(std::ldexp(1 + rng.unit(), static_cast<int>(rng.below(70))));
            x = diff::step_ulps(bits(static_cast<double>(t * std::fabs(static_cast<long double>(value(unit))))),
                                rng.between(-4, 4));
            if (rng.coin()) x ^= 0x8000'0000'0000'0000;
            return;
        }
        default: x = general(rng, 6); return;
        }
    case SLOT_ROUND:
        if (c.operands == 1) {  // round1
            if (rng.one_in(4)) {
                Call in;
                diff::round_decision_operands(rng, in);
                x = in.x;
            } else {
                x = diff::unit_column_operand(rng, 0);
            }
            return;
        }
        if (c.shape == Shape::Pairs) {
            Call in;
            if (rng.coin()) {
                diff::round_decision_operands(rng, in);
            } else {
                in = diff::generate(rng.next(), rng.next(), 8);
            }
            x = in.x;
            y = in.arg_count == 1 ? bits(1.0) : in.y;
            return;
        }
        x = diff::unit_column_operand(rng, unit);
        return;
    }
    x = general(rng, c.slot);
}

std::uint64_t column_unit(const Column& c, Rng& rng) {
    switch (c.draw) {
    case Draw::Fixed: return c.unit;
    case Draw::Tiny: return diff::tiny_unit(rng);
    case Draw::Reciprocal: return diff::reciprocal_edge(rng);
    case Draw::CleanUp: return diff::clean_up_edge_unit(rng);
    case Draw::Divisor: {
        Call in;
        if (rng.coin()) {
            diff::mod_decision_operands(rng, in);
        } else {
            in = diff::generate(rng.next(), rng.next(), 6);
        }
        return in.y;
    }
    }
    return c.unit;
}

// --- Shared between a parent and its rows ------------------------------------

struct Buffer {
    std::uint32_t n;      // 0: no column of this name in the batch
    std::uint32_t offset;  // the column starts this many items in (its alignment)
    std::uint64_t index;   // C
    // Kept as bits, like the wanted results. For Pairs it plays no part in the call, since each
    // value has its own y.
    std::uint64_t unit;
    // x and y are filled from `offset` on, whereas the two arrays of wanted values start at 0. The
    // largest column of 4096 at the largest offset of 7 ends at index 4102, inside the capacity of
    // 4104.
    double x[CAPACITY];
    double y[CAPACITY];
    std::uint64_t want[CAPACITY];
    std::int32_t want_status[CAPACITY];
};

// `count` is the goal for each column name over all jobs, not for the whole run. `max_reports`
// limits what one process prints, since parents and rows each keep their own counter.
struct Options {
    std::uint64_t seed = 1, count = 1'000'000, first = 0, jobs = 1, max_reports = 20, progress = 0;
    std::vector<std::string> rows = {"avx512", "avx2", "baseline"};
    std::vector<Column> columns;
};

// A batch: one buffer per column name; two batches, so that the parent
// fills one while its rows check the other.
struct Shared {
    // Passing this struct by value copies only the pointers. They stay valid in the rows because
    // the memory is mapped before the fork and keeps its address in the child.
    Buffer* batch[2];
};

// Fills column `index` of `c` into `b`: the values and both models' results.
// Returns the models' disagreements.
std::uint64_t fill(const Column& c, std::uint64_t seed, std::uint64_t index, Buffer& b, std::uint64_t& reports,
                   const Options& options) {
    Rng rng(seed ^ name_hash(c.name) ^ (index * 0x9E37'79B9'7F4A'7C15));
    const std::uint32_t n = static_cast<std::uint32_t>(rng.one_in(8) ? 1 + rng.below(16) : 1 + rng.below(4096));
    b.n = n;
    b.offset = static_cast<std::uint32_t>(rng.below(8));
    b.index = index;
    b.unit = column_unit(c, rng);
    std::uint64_t differ = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        std::uint64_t x = 0, y = 0;
        draw_value(c, b.unit, rng, x, y);
        b.x[b.offset + i] = value(x);
        b.y[b.offset + i] = value(y);
        const Call call{c.slot, x, y, c.operands};
        const models::Outcome want = models::call(models::X87, call);
        const models::Outcome soft = models::call(models::SOFT, call);
        b.want[i] = want.bits;
        b.want_status[i] = want.status;
        if (!(want == soft)) {
            ++differ;
            if (++reports <= options.max_reports)
                std::printf("MODELS DIFFER %s column %" PRIu64 " value %u: x %016" PRIX64 " y %016" PRIX64
                            ": x87 %016" PRIX64 " status %X, soft %016" PRIX64 " status %X\n",
                            c.name.c_str(), index, i, x, y, want.bits, want.status, soft.bits, soft.status);
        }
    }
    return differ;
}

// One row's check of a batch: the column forms on the parent's memory.
std::uint64_t check_batch(const Options& options, const char* row, Buffer* batch, std::vector<std::uint64_t>& mismatches,
                          std::uint64_t& reports) {
    static double out[CAPACITY + 8];
    static std::int32_t status[CAPACITY + 8];
    std::uint64_t found = 0;
    for (std::size_t k = 0; k < options.columns.size(); ++k) {
        const Buffer& b = batch[k];
        if (b.n == 0) continue;
        const Column& c = options.columns[k];
        const double* x = b.x + b.offset;
        const double* y = b.y + b.offset;
        double* r = out + (b.offset ^ 3);
        std::int32_t* s = status + (b.offset ^ 5);
        const test::ApiFunctions& api = *test::api_functions(library_function_at(c.slot, c.operands)->name);
        if (c.shape == Shape::One)
            api.column(b.n, x, r, s, nullptr);
        else if (c.shape == Shape::Pairs)
            api.pairs(b.n, x, y, r, s, nullptr);
        else
            api.pairs_one_y(b.n, x, value(b.unit), r, s, nullptr);
        for (std::uint32_t i = 0; i < b.n; ++i) {
            if (bits(r[i]) == b.want[i] && s[i] == b.want_status[i]) continue;
            ++mismatches[k];
            ++found;
            if (++reports <= options.max_reports) {
                std::printf("MISMATCH row %s %s column %" PRIu64 " value %u: x %016" PRIX64 " y %016" PRIX64
                            ": %016" PRIX64 " status %X, models %016" PRIX64 " status %X\n"
                            "  again: KAV_FORMS=%s kav_api_diff --columns --seed=%" PRIu64
                            " --column=%s --first=%" PRIu64 " --count=1 --jobs=1 --row=%s\n",
                            row, c.name.c_str(), b.index, i, bits(x[i]), c.shape == Shape::PairScalar ? b.unit : bits(y[i]),
                            bits(r[i]), s[i], b.want[i], b.want_status[i], row, options.seed, c.name.c_str(), b.index,
                            row);
                std::fflush(stdout);
            }
        }
    }
    return found;
}

// A pipe may accept fewer bytes than asked, so the rest is offered again until all of it is
// written. False means that part of the data may already have gone.
bool write_all(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t w = ::write(fd, p, size);
        if (w <= 0) return false;
        p += w;
        size -= static_cast<std::size_t>(w);
    }
    return true;
}
// Also loops over partial transfers. A read of 0 bytes means that the other end is closed, so a
// peer that has died shows up as false instead of an endless wait.
bool read_all(int fd, void* data, std::size_t size) {
    char* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t r = ::read(fd, p, size);
        if (r <= 0) return false;
        p += r;
        size -= static_cast<std::size_t>(r);
    }
    return true;
}

// The parent's view of a row: `to` carries batch numbers down, and `from` brings back
// acknowledgements and finally the counts.
struct RowProcess {
    std::string name;
    pid_t pid = -1;
    int to = -1, from = -1;
};

// A row's process: batches by number from `in`, each acknowledged on `out`;
// at the end (-1) its mismatches per column.
[[noreturn]] void row_main(const Options& options, const std::string& row, Shared shared, int in, int out) {
    ::setenv("KAV_FORMS", row.c_str(), 1);
    if (row != kav_column_row()) {  // the columns would check another row than the one named
        std::fprintf(stderr, "kav_api_diff: KAV_FORMS=%s, but the columns run the row %s\n", row.c_str(), kav_column_row());
        std::_Exit(3);
    }
    std::vector<std::uint64_t> mismatches(options.columns.size(), 0);
    std::uint64_t reports = 0;
    for (;;) {
        std::int32_t slot;
        if (!read_all(in, &slot, sizeof slot)) std::_Exit(3);
        if (slot < 0) break;
        check_batch(options, row.c_str(), shared.batch[slot], mismatches, reports);
        if (!write_all(out, &slot, sizeof slot)) std::_Exit(3);
    }
    write_all(out, mismatches.data(), mismatches.size() * sizeof(std::uint64_t));
    std::fflush(stdout);
    std::_Exit(0);
}

struct Totals {
    std::vector<std::uint64_t> values, columns, models_differ;
    std::vector<std::vector<std::uint64_t>> mismatches;  // by row, by column
};

// One parent: its share of the columns (C = first + job, + jobs, ...), its
// rows in child processes.
int parent_main(const Options& options, std::uint64_t job, int report_fd) {
    // All per-column arrays here have this length and the order of options.columns.
    const std::size_t names = options.columns.size();
    Shared shared;
    for (Buffer*& b : shared.batch) {
        // The mapping must be shared and must exist before the fork: with private memory the rows
        // would not see columns that the parent fills in later.
        void* p = ::mmap(nullptr, names * sizeof(Buffer), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return 3;
        b = static_cast<Buffer*>(p);
    }
    std::vector<RowProcess> rows;
    // Text still buffered at the fork would be copied into each child and printed again when the
    // child flushes.
    std::fflush(stdout);
    for (const std::string& name : options.rows) {
        // `down` runs from parent to row and `up` from row to parent. Each side closes the ends it
        // does not use, as end of file arrives only when every copy of the writing end is closed.
        int down[2], up[2];
        if (::pipe(down) != 0 || ::pipe(up) != 0) return 3;
        const pid_t pid = ::fork();
        if (pid < 0) return 3;
        if (pid == 0) {
            ::close(down[1]);
            ::close(up[0]);
            // A later row inherits the parent's ends for the earlier ones. Left open here, they
            // would keep an earlier row waiting for batches after the parent had died.
            for (const RowProcess& r : rows) ::close(r.to), ::close(r.from);
            row_main(options, name, shared, down[0], up[1]);
        }
        ::close(down[0]);
        ::close(up[1]);
        rows.push_back({name, pid, down[1], up[0]});
    }
    // Rounded up so that the shares together reach the count: 1,000,000 values over 3 jobs give
    // 333,334 for each.
    const std::uint64_t share = (options.count + options.jobs - 1) / options.jobs;
    std::vector<std::uint64_t> values(names, 0), columns(names, 0), differ(names, 0);
    // Jobs step through interleaved indices without overlap: with first 0 and 4 jobs, job 1 takes
    // columns 1, 5, 9 and so on.
    std::vector<std::uint64_t> next(names, options.first + job);
    std::uint64_t reports = 0;
    bool pending[2] = {false, false};
    // Takes one acknowledgement from every row. A row answers in the order in which batches were
    // sent, so any other number, or a closed pipe, means that it is out of step or has stopped.
    auto wait_rows = [&](int slot) {
        for (const RowProcess& r : rows) {
            std::int32_t got;
            if (!read_all(r.from, &got, sizeof got) || got != slot) {
                std::fprintf(stderr, "kav_api_diff: the row %s stopped\n", r.name.c_str());
                std::exit(3);
            }
        }
        pending[slot] = false;
    };
    const auto t0 = std::chrono::steady_clock::now();
    auto last_progress = t0;
    // The slots alternate 0, 1, 0, and a slot is waited for just before it is refilled. The parent
    // can thus be at most one batch ahead of the rows.
    for (int slot = 0;; slot ^= 1) {
        if (pending[slot]) wait_rows(slot);
        bool any = false;
        for (std::size_t k = 0; k < names; ++k) {
            Buffer& b = shared.batch[slot][k];
            b.n = 0;
            // Tested before a whole column is drawn, so a share may be passed by up to 4095
            // values. With --count=1 exactly one column is filled, which is what the repeat
            // command in a report needs.
            if (values[k] >= share) continue;
            differ[k] += fill(options.columns[k], options.seed, next[k], b, reports, options);
            values[k] += b.n;
            ++columns[k];
            next[k] += options.jobs;
            any = true;
        }
        // Nothing was filled, so this slot is not sent; the other one may still be in the rows'
        // hands.
        if (!any) break;
        // `slot` is an int here and a std::int32_t in the row; the two must have the same size, as
        // raw bytes are sent.
        for (const RowProcess& r : rows) write_all(r.to, &slot, sizeof slot);
        pending[slot] = true;
        // Only the first job reports, and its figures cover its own share, not the whole run.
        if (options.progress != 0 && job == 0) {
            const auto now = std::chrono::steady_clock::now();
            if (now - last_progress >= std::chrono::seconds(options.progress)) {
                last_progress = now;
                std::uint64_t done = 0;
                for (std::uint64_t v : values) done += v;
                std::printf("progress: %" PRIu64 " of about %" PRIu64 " values, %.0f s\n", done, share * names,
                            std::chrono::duration<double>(now - t0).count());
                std::fflush(stdout);
            }
        }
    }
    // The loop above ends just after waiting for its own slot, so at most the other batch is
    // outstanding, and going through them by number cannot mix up acknowledgements.
    for (int slot = 0; slot < 2; ++slot)
        if (pending[slot]) wait_rows(slot);
    std::vector<std::uint64_t> row_mismatches(rows.size() * names, 0);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const std::int32_t end = -1;
        write_all(rows[r].to, &end, sizeof end);
        // The counts are read before waiting for the row to end: a row blocked on writing to a
        // full pipe would not exit. Row r's counts go to the stretch that starts at r * names.
        if (!read_all(rows[r].from, row_mismatches.data() + r * names, names * sizeof(std::uint64_t))) return 3;
        int status = 0;
        ::waitpid(rows[r].pid, &status, 0);
    }
    // To the caller: values, columns, models' disagreements, then each row's mismatches.
    write_all(report_fd, values.data(), names * 8);
    write_all(report_fd, columns.data(), names * 8);
    write_all(report_fd, differ.data(), names * 8);
    write_all(report_fd, row_mismatches.data(), row_mismatches.size() * 8);
    return 0;
}

// False means only that the option is another one, so calls can be chained with ||. A matching
// name with a bad number, such as "--seed=" or "--seed=12x", ends the program with status 2.
bool number_option(const char* arg, const char* name, std::uint64_t& v) {
    const std::size_t length = std::strlen(name);
    if (std::strncmp(arg, name, length) != 0) return false;
    char* end = nullptr;
    v = std::strtoull(arg + length, &end, 10);
    if (end == arg + length || *end != '\0') {
        std::fprintf(stderr, "kav_api_diff: %s takes a number\n", name);
        std::exit(2);
    }
    return true;
}

std::vector<std::string> split(const char* text) {
    std::vector<std::string> parts;
    std::string part;
    for (const char* p = text;; ++p) {
        // The terminator counts as a comma, so that the last part is stored too. Empty parts are
        // dropped: "avx2,,baseline," gives two, and an empty text gives none.
        if (*p == ',' || *p == 0) {
            if (!part.empty()) parts.push_back(part);
            part.clear();
            if (*p == 0) break;
        } else {
            part += *p;
        }
    }
    return parts;
}

constexpr const char* USAGE =
    "usage: kav_api_diff --columns [--seed=S] [--count=N] [--first=C] [--jobs=J] [--row=ROW,...]\n"
    "                    [--column=NAME,...] [--max-reports=N] [--progress=SECONDS] [--list]\n"
    "  rows: avx512, avx2, sse41, baseline (default avx512,avx2,baseline; avx512 only where the processor has it)\n";

}  // namespace

int columns_main(int argc, char** argv) {
    Options options;
    // The full list stays apart from the selection, since --list and the lookup of names need all
    // columns whatever was selected before.
    const std::vector<Column> every = all_columns();
    options.columns = every;
    bool list = false;
    // Starts at 2 because argument 1 is --columns itself.
    for (int i = 2; i < argc; ++i) {
        const char* a = argv[i];
        if (number_option(a, "--seed=", options.seed) || number_option(a, "--count=", options.count) ||
            number_option(a, "--first=", options.first) || number_option(a, "--jobs=", options.jobs) ||
            number_option(a, "--max-reports=", options.max_reports) || number_option(a, "--progress=", options.progress))
            continue;
        if (std::strcmp(a, "--list") == 0) {
            list = true;
        } else if (std::strncmp(a, "--row=", 6) == 0) {
            // Replaces the default rows, and those of an earlier --row, instead of adding to them.
            options.rows = split(a + 6);
            for (const std::string& r : options.rows)
                if (r != "avx512" && r != "avx2" && r != "sse41" && r != "baseline") {
                    std::fprintf(stderr, "kav_api_diff: no row %s\n%s", r.c_str(), USAGE);
                    return 2;
                }
        } else if (std::strncmp(a, "--column=", 9) == 0) {
            options.columns.clear();
            for (const std::string& name : split(a + 9)) {
                bool found = false;
                // A name ending in '*' matches by prefix: "mod*" selects mod_n and mod_ns. There
                // is no break after a match, so one pattern can add several columns. split leaves
                // out empty names, so back() has a character to look at.
                for (const Column& c : every)
                    if (c.name == name || (name.back() == '*' && c.name.compare(0, name.size() - 1, name, 0, name.size() - 1) == 0)) {
                        options.columns.push_back(c);
                        found = true;
                    }
                if (!found) {
                    std::fprintf(stderr, "kav_api_diff: no column %s (--list names them)\n", name.c_str());
                    return 2;
                }
            }
        } else {
            std::fputs(USAGE, stderr);
            return 2;
        }
    }
    // Acted on after all options are read, so a bad option is still refused when --list is given.
    if (list) {
        for (const Column& c : every) std::printf("%s\n", c.name.c_str());
        return 0;
    }
    // No jobs would mean dividing by zero when the shares are computed, and an empty list of rows
    // or columns leaves nothing to check.
    if (options.jobs < 1 || options.jobs > 64 || options.columns.empty() || options.rows.empty()) {
        std::fputs(USAGE, stderr);
        return 2;
    }
    // Dropped before nrows is taken and before any fork, so every process and the final table
    // agree on the rows. If this was the only row asked for, the run ends as a success.
    if (!__builtin_cpu_supports("avx512f")) {
        std::vector<std::string> kept;
        for (const std::string& r : options.rows)
            if (r != "avx512") kept.push_back(r);
            else std::printf("kav_api_diff: no AVX-512 here, the avx512 row left out\n");
        options.rows = kept;
        if (kept.empty()) return 0;
    }
    const std::size_t names = options.columns.size(), nrows = options.rows.size();
    std::printf("kav_api_diff --columns: seed %" PRIu64 ", %" PRIu64 " values per column from column %" PRIu64
                ", %zu columns, rows", options.seed, options.count, options.first, names);
    for (const std::string& r : options.rows) std::printf(" %s", r.c_str());
    std::printf(", %" PRIu64 " jobs\n", options.jobs);
    std::fflush(stdout);
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<pid_t> parents;
    std::vector<int> reads;
    for (std::uint64_t j = 0; j < options.jobs; ++j) {
        int fds[2];
        if (::pipe(fds) != 0) return 3;
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            const int rc = parent_main(options, j, fds[1]);
            // The child must end here; returning to the loop would make it start parents of its
            // own.
            std::fflush(stdout);
            std::_Exit(rc);
        }
        ::close(fds[1]);
        parents.push_back(pid);
        reads.push_back(fds[0]);
    }
    std::vector<std::uint64_t> values(names, 0), columns(names, 0), differ(names, 0), mismatches(nrows * names, 0);
    bool failed = false;
    // The parents all run at the same time; reading them in order decides only which one is waited
    // for first.
    for (std::size_t j = 0; j < parents.size(); ++j) {
        // Laid out as three blocks of `names` numbers, then one block per row. With 2 columns and
        // 3 rows that is 12 numbers, and row 1's count for column 1 is at (3 + 1) * 2 + 1 = 9. It
        // starts as zeros, so a parent that sent nothing adds nothing.
        std::vector<std::uint64_t> part(names * (3 + nrows));
        if (!read_all(reads[j], part.data(), part.size() * 8)) failed = true;
        int status = 0;
        ::waitpid(parents[j], &status, 0);
        // Catches a parent killed by a signal as well as one that returned a nonzero status.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) failed = true;
        for (std::size_t k = 0; k < names; ++k) {
            values[k] += part[k];
            columns[k] += part[names + k];
            differ[k] += part[2 * names + k];
            for (std::size_t r = 0; r < nrows; ++r) mismatches[r * names + k] += part[(3 + r) * names + k];
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%-20s %13s %9s %8s", "column", "values", "columns", "models");
    for (const std::string& r : options.rows) std::printf(" %9s", r.c_str());
    std::printf("\n");
    // `bad` adds the models' disagreements to the mismatches of every row, so one value that is
    // wrong in three rows counts three times, while `all_values` counts it once.
    std::uint64_t all_values = 0, bad = 0;
    for (std::size_t k = 0; k < names; ++k) {
        std::printf("%-20s %13" PRIu64 " %9" PRIu64 " %8" PRIu64, options.columns[k].name.c_str(), values[k], columns[k],
                    differ[k]);
        for (std::size_t r = 0; r < nrows; ++r) std::printf(" %9" PRIu64, mismatches[r * names + k]);
        std::printf("\n");
        all_values += values[k];
        bad += differ[k];
        for (std::size_t r = 0; r < nrows; ++r) bad += mismatches[r * names + k];
    }
    std::printf("kav_api_diff --columns: %" PRIu64 " values (each in %zu rows), seed %" PRIu64 ", %.1f s: %" PRIu64
                " mismatches%s\n",
                all_values, nrows, options.seed, seconds, bad, failed ? ", A PROCESS FAILED" : "");
    // A failed process outranks mismatches, because the totals are then incomplete and even a
    // count of 0 proves nothing.
    return failed ? 3 : bad == 0 ? 0 : 1;
}

}  // namespace kav::column_check
