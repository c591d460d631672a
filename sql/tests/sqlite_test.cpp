// The SQLite extension through the system's SQLite (libsqlite3):
//
//   kav_sql_sqlite_test --extension=kavwumod.so --cases=DIR [--random=N] [--seed=S]
//
// - the extension loads, and every function of sql/functions.h is listed
//   by pragma function_list as deterministic and innocuous, with its number
//   of arguments, and no other kav_ function is;
// - the functions work in a view and a trigger of a schema read with
//   trusted_schema off (which refuses functions that are not innocuous);
// - the agreement run (agreement.h), one prepared statement per function,
//   each row's operands bound and its result read with
//   sqlite3_column_double straight from the query (so -0.0 stays -0.0).
//   A NaN cannot go to SQLite: it binds as NULL, so rows with one are
//   skipped and counted.
#include <sqlite3.h>

#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "sql/tests/agreement.h"

namespace {

using kav::sql::Form;
using kav::sql::Function;
using kav::sql::test::Batch;
using kav::sql::test::Results;

class SQLite final : public kav::sql::test::Engine {
public:
    explicit SQLite(sqlite3* db) : db_(db) {}
    const char* name() const override { return "sqlite"; }
    const char* cannot_carry(double v) const override {
        return std::isnan(v) ? "with a NaN operand, which SQLite binds as NULL" : nullptr;
    }

    bool run(const Batch& b, Results& out, std::string& error) override {
        char name[kav::sql::NAME_SIZE];
        const std::string sql = "SELECT " + std::string(kav::sql::sql_name(*b.f, name)) +
                                (b.f->operands == 2 ? "(?1, ?2)" : "(?1)");
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
            error = sql + ": " + sqlite3_errmsg(db_);
            return false;
        }
        out.value.assign(b.size(), 0);
        out.null.assign(b.size(), 0);
        for (std::size_t i = 0; i < b.size(); ++i) {
            b.x_null[i] ? sqlite3_bind_null(s, 1) : sqlite3_bind_double(s, 1, b.x[i]);
            if (b.f->operands == 2) {
                const std::size_t at = b.one_y ? 0 : i;
                if (b.y_null[i])
                    sqlite3_bind_null(s, 2);
                else if (b.f->form == Form::Decimals)
                    sqlite3_bind_int(s, 2, b.d[at]);
                else
                    sqlite3_bind_double(s, 2, b.y[at]);
            }
            if (sqlite3_step(s) != SQLITE_ROW) {
                error = sql + ": " + sqlite3_errmsg(db_);
                sqlite3_finalize(s);
                return false;
            }
            const int type = sqlite3_column_type(s, 0);
            out.null[i] = type == SQLITE_NULL;
            if (type == SQLITE_FLOAT) out.value[i] = sqlite3_column_double(s, 0);
            else if (type != SQLITE_NULL) return error = sql + ": a result that is neither REAL nor NULL", false;
            sqlite3_reset(s);
        }
        sqlite3_finalize(s);
        return true;
    }

private:
    sqlite3* db_;
};

bool exec(sqlite3* db, const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
    std::fprintf(stderr, "sqlite: %s: %s\n", sql, message ? message : sqlite3_errmsg(db));
    sqlite3_free(message);
    return false;
}

// pragma function_list: name, builtin, type, enc, narg, flags.
bool check_listing(sqlite3* db) {
    std::set<std::string> want, got;
    for (const Function& f : kav::sql::FUNCTIONS) {
        char name[kav::sql::NAME_SIZE];
        want.insert(std::string(kav::sql::sql_name(f, name)) + "/" + std::to_string(f.operands) +
                    " deterministic innocuous");
    }
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT name, narg, flags FROM pragma_function_list WHERE name LIKE 'kav\\_%' ESCAPE '\\'",
                       -1, &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW) {
        const int flags = sqlite3_column_int(s, 2);
        std::string row = std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, 0))) + "/" +
                          std::to_string(sqlite3_column_int(s, 1));
        if (flags & SQLITE_DETERMINISTIC) row += " deterministic";
        if (flags & SQLITE_INNOCUOUS) row += " innocuous";
        got.insert(row);
    }
    sqlite3_finalize(s);
    return kav::sql::test::same_listing("sqlite", "pragma function_list", want, got);
}

// A view and a trigger that use the functions, in a database file opened
// again with trusted_schema off: SQLite refuses there any function in the
// schema that is not innocuous.
bool check_untrusted_schema(const std::string& extension, const std::string& folder) {
    const std::string path = folder + "/kavwumod_schema_test.db";
    std::remove(path.c_str());
    bool ok = true;
    for (int pass = 0; pass < 2 && ok; ++pass) {
        sqlite3* db = nullptr;
        ok = sqlite3_open(path.c_str(), &db) == SQLITE_OK && sqlite3_enable_load_extension(db, 1) == SQLITE_OK;
        char* message = nullptr;
        ok = ok && sqlite3_load_extension(db, extension.c_str(), nullptr, &message) == SQLITE_OK;
        if (message) std::fprintf(stderr, "sqlite: %s\n", message), sqlite3_free(message);
        if (pass == 0) {
            ok = ok && exec(db,
                            "CREATE TABLE prices(x REAL); CREATE TABLE rounded(r REAL);"
                            "CREATE VIEW cents AS SELECT kav_round(x, 0.01) AS r FROM prices;"
                            "CREATE TRIGGER keep AFTER INSERT ON prices BEGIN "
                            "INSERT INTO rounded VALUES (kav_round(NEW.x, 0.05)); END;");
        } else {
            ok = ok && exec(db, "PRAGMA trusted_schema = OFF; INSERT INTO prices VALUES (2.675);");
            sqlite3_stmt* s = nullptr;
            ok = ok && sqlite3_prepare_v2(db, "SELECT (SELECT r FROM cents), (SELECT r FROM rounded)", -1, &s,
                                          nullptr) == SQLITE_OK &&
                 sqlite3_step(s) == SQLITE_ROW;
            if (ok) {
                ok = kav::sql::test::expect_value("sqlite", "a view with trusted_schema off", false,
                                                  sqlite3_column_double(s, 0), false, 2.68) &&
                     kav::sql::test::expect_value("sqlite", "a trigger with trusted_schema off", false,
                                                  sqlite3_column_double(s, 1), false, 2.7);
            } else {
                std::fprintf(stderr, "sqlite: the view with trusted_schema off: %s\n", sqlite3_errmsg(db));
            }
            sqlite3_finalize(s);
        }
        sqlite3_close(db);
    }
    std::remove(path.c_str());
    std::printf("sqlite: a view and a trigger with trusted_schema off%s\n", ok ? "" : " (FAILED)");
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    kav::sql::test::Options o;
    std::vector<std::string> rest;
    if (!kav::sql::test::parse_options(argc, argv, o, rest)) return 2;
    std::string extension, folder = ".";
    for (const std::string& a : rest) {
        if (a.rfind("--extension=", 0) == 0) extension = a.substr(12);
        else if (a.rfind("--scratch=", 0) == 0) folder = a.substr(10);
        else return std::fprintf(stderr, "unknown argument %s\n", a.c_str()), 2;
    }
    if (extension.empty()) return std::fprintf(stderr, "give --extension=PATH\n"), 2;

    sqlite3* db = nullptr;
    if (sqlite3_open(":memory:", &db) != SQLITE_OK) return 1;
    sqlite3_enable_load_extension(db, 1);
    char* message = nullptr;
    if (sqlite3_load_extension(db, extension.c_str(), nullptr, &message) != SQLITE_OK) {
        std::fprintf(stderr, "sqlite: cannot load %s: %s\n", extension.c_str(), message ? message : "");
        return 1;
    }
    std::printf("sqlite: SQLite %s, %s\n", sqlite3_libversion(), extension.c_str());
    bool ok = check_listing(db);
    ok = check_untrusted_schema(extension, folder) && ok;
    SQLite engine(db);
    ok = kav::sql::test::run_agreement(engine, o) == 0 && ok;
    sqlite3_close(db);
    std::printf("sqlite: %s\n", ok ? "all agree" : "FAILED");
    return ok ? 0 : 1;
}
