// The DuckDB extension against DuckDB's own round, in one run:
//
//   kav_sql_duckdb_bench --extension=kavwumod.duckdb_extension [--rows=N] [--rounds=R]
//
// A table of N mixed doubles (default 10^7): decimals with 0 to 4 places in
// +-10^4, as prices and measurements are, and one value in 64 of random bits
// (any finite double). Then, with SET threads = 1 and with DuckDB's default,
// R rounds (default 7) of the queries alternated, each timed as a whole:
//
//   SELECT sum(kav_round(x, 0.01)) FROM t      the extension, unit 0.01
//   SELECT sum(kav_round_decimals(x, 2)) FROM t the extension, 2 decimals
//   SELECT sum(round(x, 2)) FROM t             DuckDB's round
//   SELECT sum(x) FROM t                       the scan and sum alone
//
// and the median of each, with the cost per row beyond the scan. It also
// counts the rows where round(x, 2) and kav_round(x, 0.01) differ.
#include <duckdb.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/sql_bench.h"

namespace {

double seconds(duckdb_connection c, const char* sql) {
    duckdb_result r;
    const auto start = std::chrono::steady_clock::now();
    const bool ok = duckdb_query(c, sql, &r) != DuckDBError;
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!ok) std::fprintf(stderr, "%s: %s\n", sql, duckdb_result_error(&r));
    duckdb_destroy_result(&r);
    return ok ? s : -1;
}

std::string text(duckdb_connection c, const char* sql) {
    duckdb_result r;
    std::string out;
    if (duckdb_query(c, sql, &r) != DuckDBError) {
        char* v = duckdb_value_varchar(&r, 0, 0);
        out = v ? v : "NULL";
        duckdb_free(v);
    } else {
        out = duckdb_result_error(&r);
    }
    duckdb_destroy_result(&r);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    kav::bench::Options o{{}, 10'000'000};
    if (!kav::bench::parse_options(argc, argv, o)) return 2;
    const long rows = o.rows, rounds = o.rounds;
    duckdb_config config;
    duckdb_create_config(&config);
    duckdb_set_config(config, "allow_unsigned_extensions", "true");
    duckdb_database db;
    duckdb_connection c;
    if (duckdb_open_ext(nullptr, &db, config, nullptr) == DuckDBError || duckdb_connect(db, &c) == DuckDBError)
        return std::fprintf(stderr, "cannot open DuckDB\n"), 1;
    duckdb_destroy_config(&config);
    if (seconds(c, ("LOAD '" + o.extension + "'").c_str()) < 0) return 1;
    seconds(c, "CREATE TABLE t (x DOUBLE)");
    duckdb_appender a;
    duckdb_appender_create(c, nullptr, "t", &a);
    kav::SplitMix64 s{20260105};
    for (long i = 0; i < rows; ++i) {
        duckdb_append_double(a, kav::bench::mixed_double(s));
        duckdb_appender_end_row(a);
    }
    duckdb_appender_destroy(&a);
    const std::string default_threads = text(c, "SELECT current_setting('threads')");
    std::printf("DuckDB %s, %ld rows of mixed doubles, %ld rounds alternated; default threads %s\n",
                duckdb_library_version(), rows, rounds, default_threads.c_str());
    std::printf("rows where round(x, 2) and kav_round(x, 0.01) differ: %s\n",
                text(c, "SELECT count(*) FROM t WHERE round(x, 2) IS DISTINCT FROM kav_round(x, 0.01)").c_str());

    const char* queries[] = {"SELECT sum(kav_round(x, 0.01)) FROM t", "SELECT sum(kav_round_decimals(x, 2)) FROM t",
                             "SELECT sum(round(x, 2)) FROM t", "SELECT sum(x) FROM t"};
    constexpr int Q = 4;
    for (const std::string& threads : {std::string("1"), default_threads}) {
        seconds(c, ("SET threads = " + threads).c_str());
        std::vector<double> low, high;
        const std::vector<double> median =
            kav::bench::medians(Q, rounds, [&](int q) { return seconds(c, queries[q]); }, &low, &high);
        std::printf("\nthreads = %s: median of %ld, ms (ns per row beyond the scan)\n", threads.c_str(), rounds);
        for (int q = 0; q < Q; ++q)
            std::printf("  %-46s %8.1f ms  (%5.2f ns/row)  min %.1f max %.1f\n", queries[q], median[q] * 1e3,
                        (median[q] - median[Q - 1]) / static_cast<double>(rows) * 1e9, low[q] * 1e3, high[q] * 1e3);
        std::printf("  kav_round(x, 0.01) / round(x, 2): %.2f\n", median[0] / median[2]);
    }
    duckdb_disconnect(&c);
    duckdb_close(&db);
    return 0;
}
