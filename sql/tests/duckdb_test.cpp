// The DuckDB extension in the real engine (libduckdb.so, whichever release
// the library path gives):
//
//   kav_sql_duckdb_test --extension=kavwumod.duckdb_extension --cases=DIR [--random=N] [--seed=S]
//
// - the extension's footer, read back here on its own, against the engine's
//   PRAGMA platform and the library's version;
// - LOAD refused without allow_unsigned_extensions, taken with it;
// - duckdb_functions() lists every function of sql/functions.h with its
//   types, and no other kav_ function;
// - the examples of sql/README.md, typed as a user types them;
// - the agreement run (agreement.h): the cases one query per row with
//   bound parameters, and as vectors of a table; random operands as
//   vectors, the second operand per row or bound once for the query (the
//   constant vector the column forms with one operand for all take), with
//   NULLs in either operand.
#include <duckdb.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "sql/tests/agreement.h"

namespace {

using kav::sql::Form;
using kav::sql::Function;
using kav::sql::test::Batch;
using kav::sql::test::Results;

// A query's results, destroyed with it.
struct Result {
    duckdb_result r{};
    bool ok = false;
    Result() = default;
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    ~Result() { duckdb_destroy_result(&r); }
    std::string error() { return duckdb_result_error(&r) ? duckdb_result_error(&r) : "(no message)"; }
};

class DuckDB final : public kav::sql::test::Engine {
public:
    explicit DuckDB(duckdb_connection c) : c_(c) {}
    const char* name() const override { return "duckdb"; }

    // Cases go one query per row and then all together as the vectors of a
    // table, which must give each row the same.
    bool run(const Batch& b, Results& out, std::string& error) override {
        if (!b.rows_alone) return run_table(b, out, error);
        Results vectors;
        if (!run_rows(b, out, error) || !run_table(b, vectors, error)) return false;
        for (std::size_t i = 0; i < b.size(); ++i) {
            if (out.null[i] == vectors.null[i] &&
                (out.null[i] || std::memcmp(&out.value[i], &vectors.value[i], sizeof(double)) == 0))
                continue;
            error = "row " + std::to_string(i) + " alone and in a vector of the others gives two results";
            return false;
        }
        return true;
    }

private:
    // One bound query per row.
    bool run_rows(const Batch& b, Results& out, std::string& error) {
        char name[kav::sql::NAME_SIZE];
        const std::string sql = "SELECT " + std::string(kav::sql::sql_name(*b.f, name)) +
                                (b.f->operands == 2 ? "($1, $2)" : "($1)");
        duckdb_prepared_statement s;
        if (duckdb_prepare(c_, sql.c_str(), &s) == DuckDBError) {
            error = sql + ": " + duckdb_prepare_error(s);
            duckdb_destroy_prepare(&s);
            return false;
        }
        bool ok = true;
        for (std::size_t i = 0; i < b.size() && ok; ++i) {
            b.x_null[i] ? duckdb_bind_null(s, 1) : duckdb_bind_double(s, 1, b.x[i]);
            if (b.f->operands == 2) {
                if (b.y_null[i])
                    duckdb_bind_null(s, 2);
                else if (b.f->form == Form::Decimals)
                    duckdb_bind_int32(s, 2, b.d[b.one_y ? 0 : i]);
                else
                    duckdb_bind_double(s, 2, b.y[b.one_y ? 0 : i]);
            }
            Result r;
            if (duckdb_execute_prepared(s, &r.r) == DuckDBError) {
                error = sql + ": " + r.error();
                ok = false;
                break;
            }
            ok = read(r, out, false, i, error);
        }
        duckdb_destroy_prepare(&s);
        return ok;
    }

    // The batch as a table, and one query over it.
    bool run_table(const Batch& b, Results& out, std::string& error) {
        const bool decimals = b.f->form == Form::Decimals;
        const bool y_column = b.f->operands == 2 && !b.one_y;
        std::string create = "CREATE OR REPLACE TEMP TABLE batch (i BIGINT, x DOUBLE";
        if (y_column) create += decimals ? ", y INTEGER" : ", y DOUBLE";
        if (!exec(create + ")", error)) return false;
        duckdb_appender a;
        if (duckdb_appender_create(c_, nullptr, "batch", &a) == DuckDBError) {
            error = duckdb_appender_error(a);
            duckdb_appender_destroy(&a);
            return false;
        }
        for (std::size_t i = 0; i < b.size(); ++i) {
            duckdb_append_int64(a, static_cast<std::int64_t>(i));
            b.x_null[i] ? duckdb_append_null(a) : duckdb_append_double(a, b.x[i]);
            if (y_column) b.y_null[i] ? duckdb_append_null(a) : decimals ? duckdb_append_int32(a, b.d[i])
                                                                         : duckdb_append_double(a, b.y[i]);
            duckdb_appender_end_row(a);
        }
        if (duckdb_appender_destroy(&a) == DuckDBError) return error = "the appender failed", false;

        char name[kav::sql::NAME_SIZE];
        const std::string sql = "SELECT i, " + std::string(kav::sql::sql_name(*b.f, name)) +
                                (b.f->operands == 1 ? "(x)" : y_column ? "(x, y)" : "(x, $1)") + " FROM batch";
        duckdb_prepared_statement s;
        if (duckdb_prepare(c_, sql.c_str(), &s) == DuckDBError) {
            error = sql + ": " + duckdb_prepare_error(s);
            duckdb_destroy_prepare(&s);
            return false;
        }
        if (b.one_y) decimals ? duckdb_bind_int32(s, 1, b.d[0]) : duckdb_bind_double(s, 1, b.y[0]);
        Result r;
        bool ok = duckdb_execute_prepared(s, &r.r) != DuckDBError;
        if (!ok) error = sql + ": " + r.error();
        duckdb_destroy_prepare(&s);
        return ok && read(r, out, true, 0, error);
    }

    // The rows of a result into `out` from row `at` on (the column of the
    // function's results, after the rows' numbers when `numbered`, which
    // must come in order).
    static bool read(Result& r, Results& out, bool numbered, std::size_t at, std::string& error) {
        for (duckdb_data_chunk chunk; (chunk = duckdb_fetch_chunk(r.r)) != nullptr; duckdb_destroy_data_chunk(&chunk)) {
            const idx_t n = duckdb_data_chunk_get_size(chunk);
            duckdb_vector v = duckdb_data_chunk_get_vector(chunk, numbered ? 1 : 0);
            const double* data = static_cast<const double*>(duckdb_vector_get_data(v));
            std::uint64_t* valid = duckdb_vector_get_validity(v);
            const std::int64_t* number =
                numbered ? static_cast<const std::int64_t*>(duckdb_vector_get_data(duckdb_data_chunk_get_vector(chunk, 0)))
                         : nullptr;
            for (idx_t k = 0; k < n; ++k, ++at) {
                if (number != nullptr && number[k] != static_cast<std::int64_t>(at)) {
                    error = "rows out of order: row " + std::to_string(number[k]) + " at " + std::to_string(at);
                    duckdb_destroy_data_chunk(&chunk);
                    return false;
                }
                if (out.value.size() <= at) out.value.resize(at + 1), out.null.resize(at + 1);
                const bool null = valid != nullptr && !duckdb_validity_row_is_valid(valid, k);
                out.null[at] = null;
                out.value[at] = null ? 0 : data[k];
            }
        }
        return true;
    }

    bool exec(const std::string& sql, std::string& error) {
        Result r;
        if (duckdb_query(c_, sql.c_str(), &r.r) != DuckDBError) return true;
        error = sql + ": " + r.error();
        return false;
    }

    duckdb_connection c_;
};

// One query's one value (a DOUBLE or NULL) as a string of its own, or the
// error; the text of a VARCHAR result.
struct Single {
    bool ok = false, null = false;
    double value = 0;
    std::string text, error;
};
Single single(duckdb_connection c, const std::string& sql) {
    Single s;
    Result r;
    if (duckdb_query(c, sql.c_str(), &r.r) == DuckDBError) {
        s.error = r.error();
        return s;
    }
    s.ok = duckdb_row_count(&r.r) == 1;
    s.null = duckdb_value_is_null(&r.r, 0, 0);
    if (duckdb_column_type(&r.r, 0) == DUCKDB_TYPE_DOUBLE) s.value = duckdb_value_double(&r.r, 0, 0);
    char* text = duckdb_value_varchar(&r.r, 0, 0);
    if (text != nullptr) s.text = text, duckdb_free(text);
    return s;
}

// The footer, read back from the file: eight fields of 32 bytes stored last
// first, then 256 bytes of signature.
bool check_footer(const std::string& path, const std::string& platform) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (data.size() < 512) return std::fprintf(stderr, "duckdb: %s: no footer\n", path.c_str()), false;
    const char* footer = data.data() + data.size() - 512;
    std::string field[8];
    for (int i = 0; i < 8; ++i) {
        const char* stored = footer + 32 * (7 - i);
        field[i] = std::string(stored, strnlen(stored, 32));
    }
    bool signature_zero = true;
    for (int i = 256; i < 512; ++i) signature_zero = signature_zero && footer[i] == 0;
    const std::string want[8] = {"4", platform, "v1.2.0", "v" KAVWUMOD_VERSION, "C_STRUCT", "", "", ""};
    bool ok = signature_zero;
    for (int i = 0; i < 8; ++i) {
        if (field[i] != want[i]) {
            std::fprintf(stderr, "duckdb: footer field %d is \"%s\", not \"%s\"\n", i, field[i].c_str(), want[i].c_str());
            ok = false;
        }
    }
    if (!signature_zero) std::fprintf(stderr, "duckdb: the footer's signature is not zero\n");
    std::printf("duckdb: footer: magic %s, platform %s, C API %s, version %s, ABI %s, unsigned%s\n", field[0].c_str(),
                field[1].c_str(), field[2].c_str(), field[3].c_str(), field[4].c_str(), ok ? "" : " (WRONG)");
    return ok;
}

bool open(bool allow_unsigned, duckdb_database& db, duckdb_connection& c) {
    duckdb_config config;
    duckdb_create_config(&config);
    if (allow_unsigned) duckdb_set_config(config, "allow_unsigned_extensions", "true");
    char* error = nullptr;
    const bool ok = duckdb_open_ext(nullptr, &db, config, &error) != DuckDBError && duckdb_connect(db, &c) != DuckDBError;
    if (!ok) std::fprintf(stderr, "duckdb: cannot open a database: %s\n", error ? error : "");
    if (error) duckdb_free(error);
    duckdb_destroy_config(&config);
    return ok;
}

// Every function is listed with its types; no other kav_ function is.
bool check_listing(duckdb_connection c) {
    std::set<std::string> want, got;
    for (const Function& f : kav::sql::FUNCTIONS) {
        char name[kav::sql::NAME_SIZE];
        std::string row = std::string(kav::sql::sql_name(f, name)) + "(DOUBLE";
        if (f.operands == 2) row += f.form == Form::Decimals ? ", INTEGER" : ", DOUBLE";
        want.insert(row + ") -> DOUBLE scalar");
    }
    Result r;
    if (duckdb_query(c,
                     "SELECT function_name || '(' || array_to_string(parameter_types, ', ') || ') -> ' || return_type "
                     "|| ' ' || function_type FROM duckdb_functions() WHERE function_name LIKE 'kav\\_%' ESCAPE '\\'",
                     &r.r) == DuckDBError)
        return std::fprintf(stderr, "duckdb: duckdb_functions(): %s\n", r.error().c_str()), false;
    for (idx_t i = 0; i < duckdb_row_count(&r.r); ++i) {
        char* row = duckdb_value_varchar(&r.r, 0, i);
        got.insert(row);
        duckdb_free(row);
    }
    return kav::sql::test::same_listing("duckdb", "duckdb_functions()", want, got);
}

// The examples of sql/README.md, as a user types them.
bool check_examples(duckdb_connection c) {
    struct Example {
        const char* sql;
        bool null;
        double value;
    };
    const Example examples[] = {
        {"SELECT kav_round(2.675, 0.01)", false, 2.68},
        {"SELECT kav_round(1.005, 0.01)", false, 1.01},
        {"SELECT kav_round(-0.12249999999999994, 0.001)", false, -0.123},
        {"SELECT kav_round('-0.12249999999999994'::DOUBLE, 0.001)", false, -0.123},
        {"SELECT kav_round(2.675, 0.05)", false, 2.7},
        {"SELECT kav_round(NULL, 0.01)", true, 0},
        {"SELECT kav_round(2.675, NULL)", true, 0},
        {"SELECT kav_round_decimals(2.675, 2)", false, 2.68},
        {"SELECT kav_round_decimals(1234.5, -2)", false, 1200},
        {"SELECT kav_round_decimals(2.675, 400)", true, 0},
        // An integer second argument is a unit, as it reads, the same as 2.0.
        {"SELECT kav_round(2.675, 2)", false, 2},
        {"SELECT kav_round(2.675, 2.0)", false, 2},
        {"SELECT kav_round(2.5)", false, 3},
        {"SELECT kav_round(2.675, 0)", true, 0},
        {"SELECT kav_sqrt(-1)", true, 0},
        {"SELECT kav_mod(7, 0)", true, 0},
        {"SELECT kav_recip(0)", true, 0},
        {"SELECT kav_trunc_len(3.14159, 4)", false, 3.1415882110595703},
        {"SELECT kav_floor(2.9999999999999)", false, 3},
        {"SELECT kav_ceil(0)", false, -0.0},
        {"SELECT kav_round('nan'::DOUBLE, 0.01)", true, 0},
        {"SELECT kav_round('inf'::DOUBLE, 0.01)", true, 0},
        {"SELECT sum(kav_round(x, 0.01)) FROM (VALUES (2.675), (1.005), (NULL)) t(x)", false, 2.68 + 1.01},
        // NULL rows whose slots hold operands that would give a result (a
        // table's NULL slots hold values every function rejects).
        {"SELECT count(r)::DOUBLE FROM (SELECT kav_round_decimals(2.675, CASE WHEN i % 2 = 0 THEN 2 END) AS r "
         "FROM range(2048) t(i))", false, 1024},
        {"SELECT count(r)::DOUBLE FROM (SELECT kav_round(CASE WHEN i % 2 = 0 THEN 2.675 END, 0.01) AS r "
         "FROM range(2048) t(i))", false, 1024},
    };
    bool ok = true;
    for (const Example& e : examples) {
        Single s = single(c, e.sql);
        if (!s.ok) {
            std::fprintf(stderr, "duckdb: %s: %s\n", e.sql, s.error.c_str());
            ok = false;
            continue;
        }
        ok = kav::sql::test::expect_value("duckdb", e.sql, s.null, s.value, e.null, e.value) && ok;
    }
    // A fraction where the count of decimals goes is refused, not truncated.
    Single refused = single(c, "SELECT kav_round_decimals(2.675, 2.5)");
    if (refused.ok) {
        std::fprintf(stderr, "duckdb: kav_round_decimals(2.675, 2.5) gave %s, not an error\n", refused.text.c_str());
        ok = false;
    }
    std::printf("duckdb: %zu examples%s\n", std::size(examples) + 1, ok ? "" : " (some WRONG)");
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    kav::sql::test::Options o;
    std::vector<std::string> rest;
    if (!kav::sql::test::parse_options(argc, argv, o, rest)) return 2;
    std::string extension;
    for (const std::string& a : rest) {
        if (a.rfind("--extension=", 0) == 0) extension = a.substr(12);
        else return std::fprintf(stderr, "unknown argument %s\n", a.c_str()), 2;
    }
    if (extension.empty()) return std::fprintf(stderr, "give --extension=PATH\n"), 2;
    const std::string load = "LOAD '" + extension + "'";

    duckdb_database db;
    duckdb_connection c;
    bool ok = true;
    // Without allow_unsigned_extensions the unsigned extension is refused.
    if (!open(false, db, c)) return 1;
    Single refused = single(c, load);
    if (refused.ok || refused.error.find("signature") == std::string::npos) {
        std::fprintf(stderr, "duckdb: %s without allow_unsigned_extensions: %s\n", load.c_str(),
                     refused.ok ? "loaded" : refused.error.c_str());
        ok = false;
    }
    const std::string platform = single(c, "PRAGMA platform").text;
    duckdb_disconnect(&c);
    duckdb_close(&db);

    if (!open(true, db, c)) return 1;
    std::printf("duckdb: DuckDB %s (%s), %s\n", duckdb_library_version(), platform.c_str(), extension.c_str());
    ok = check_footer(extension, platform) && ok;
    Single loaded = single(c, load);
    if (!loaded.error.empty()) {
        std::fprintf(stderr, "duckdb: %s: %s\n", load.c_str(), loaded.error.c_str());
        return 1;
    }
    ok = check_listing(c) && ok;
    ok = check_examples(c) && ok;
    DuckDB engine(c);
    ok = kav::sql::test::run_agreement(engine, o) == 0 && ok;
    duckdb_disconnect(&c);
    duckdb_close(&db);
    std::printf("duckdb: %s\n", ok ? "all agree" : "FAILED");
    return ok ? 0 : 1;
}
