// The same bits through SQL as from the C library: the conformance tables
// and the worst cases (cases/) and random operands, through every function
// of sql/functions.h, in any engine. An engine runs a batch of rows of one
// function, the operands bound as parameters (never written as SQL
// literals), and hands back each row's result as the query gave it: a
// double, or NULL. A row agrees when the library's status is KAV_OK and the
// engine's double has the library's bits, or the status is not KAV_OK (a
// missing or rejected result) and the engine gave NULL.
//
// Rows whose operands an engine cannot carry (SQLite turns a NaN into NULL
// before any function sees it) and cases with no counterpart in the library
// (a host's argument count that the library has no way to say) are skipped,
// counted by reason; every run prints what it ran and skipped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "sql/functions.h"

namespace kav::sql::test {

// Rows of one function. A NULL operand is flagged in x_null / y_null (its
// value is then anything). The second operand is y (doubles) or, for a
// decimals form, d (the counts). With one_y every row has the same second
// operand, y[0] or d[0], and an engine binds it once for the query (so that
// DuckDB sees it as a constant).
struct Batch {
    const Function* f = nullptr;
    std::vector<double> x, y;
    std::vector<std::int32_t> d;
    std::vector<unsigned char> x_null, y_null;
    bool one_y = false;
    // Cases: each row its own query where the engine has the choice.
    bool rows_alone = false;
    std::size_t size() const { return x.size(); }
};

// What a query gave: each row's double, or NULL.
struct Results {
    std::vector<double> value;
    std::vector<unsigned char> null;
};

class Engine {
public:
    virtual ~Engine() = default;
    virtual const char* name() const = 0;
    // Why a value cannot go to the engine as a parameter unchanged, or null.
    virtual const char* cannot_carry(double) const { return nullptr; }
    // The batch's results, one per row; false with a message on a failed query.
    virtual bool run(const Batch& batch, Results& out, std::string& error) = 0;
};

struct Options {
    std::string cases;           // the cases folder (its conformance/ and worst/)
    std::size_t random = 1000000;  // random operands per function
    std::uint64_t seed = 20260105;
};

// Reads --cases=DIR, --random=N and --seed=S from the command line, leaving
// the other arguments in `rest`; false (with a message on standard error)
// on a bad one.
bool parse_options(int argc, char** argv, Options& o, std::vector<std::string>& rest);

// Runs the cases and the random operands through the engine, prints the
// counts, and returns the number of rows that did not agree (a failed query
// counts as one at least).
std::size_t run_agreement(Engine& engine, const Options& o);

// Checks of one SQL query's single result, for the examples every engine
// must give: `want_null`, or a double with the bits of `want`. A message on
// standard error when not.
bool expect_value(const char* engine, const char* query, bool got_null, double got, bool want_null, double want);

// An engine's list of the kav_ functions (`where`: the query that lists
// them) against what sql/functions.h makes: each missing or extra row on
// standard error, and a line of the counts.
bool same_listing(const char* engine, const char* where, const std::set<std::string>& want,
                  const std::set<std::string>& got);

}  // namespace kav::sql::test
