// The SQLite extension's cost per row beside SQLite's own functions, in
// one run:
//
//   kav_sql_sqlite_bench --extension=kavwumod.so [--rows=N] [--rounds=R]
//
// A table of N mixed doubles (default 10^6, sql_bench.h) in memory,
// and R rounds (default 7) of the queries alternated, each timed whole:
// sum(x) (the scan, a function call's frame aside), then pairs of SQLite's
// function and the extension's. Each query's median, less the scan's,
// divided by N is its cost per row.
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/sql_bench.h"

namespace {

double seconds(sqlite3* db, const char* sql) {
    sqlite3_stmt* s = nullptr;
    const auto start = std::chrono::steady_clock::now();
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", sql, sqlite3_errmsg(db));
        return -1;
    }
    while (sqlite3_step(s) == SQLITE_ROW) {
    }
    sqlite3_finalize(s);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    kav::bench::Options o{{}, 1'000'000};
    if (!kav::bench::parse_options(argc, argv, o)) return 2;
    const long rows = o.rows, rounds = o.rounds;
    const std::string& extension = o.extension;
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    sqlite3_enable_load_extension(db, 1);
    char* message = nullptr;
    if (sqlite3_load_extension(db, extension.c_str(), nullptr, &message) != SQLITE_OK)
        return std::fprintf(stderr, "cannot load %s: %s\n", extension.c_str(), message), 1;
    sqlite3_exec(db, "CREATE TABLE t (x REAL); BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?)", -1, &insert, nullptr);
    kav::SplitMix64 s{20260105};
    for (long i = 0; i < rows; ++i) {
        sqlite3_bind_double(insert, 1, kav::bench::mixed_double(s));
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);

    const char* queries[] = {"SELECT sum(x) FROM t",
                             "SELECT sum(round(x, 2)) FROM t", "SELECT sum(kav_round(x, 0.01)) FROM t",
                             "SELECT sum(kav_round_decimals(x, 2)) FROM t",
                             "SELECT sum(floor(x)) FROM t", "SELECT sum(kav_floor(x)) FROM t",
                             "SELECT sum(abs(x)) FROM t", "SELECT sum(kav_abs(x)) FROM t"};
    constexpr int Q = sizeof queries / sizeof queries[0];
    for (int q = 0; q < Q; ++q)
        if (seconds(db, queries[q]) < 0) return 1;
    const std::vector<double> median = kav::bench::medians(Q, rounds, [&](int q) { return seconds(db, queries[q]); });
    std::printf("SQLite %s, %ld rows of mixed doubles, median of %ld rounds alternated\n", sqlite3_libversion(), rows,
                rounds);
    for (int q = 0; q < Q; ++q)
        std::printf("  %-46s %8.1f ms  %6.1f ns/row beyond the scan\n", queries[q], median[q] * 1e3,
                    (median[q] - median[0]) / static_cast<double>(rows) * 1e9);
    sqlite3_close(db);
    return 0;
}
