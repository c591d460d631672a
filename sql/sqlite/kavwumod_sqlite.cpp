// The SQLite extension: every function of sql/functions.h, registered with
// SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS (pure functions of their
// arguments, so that views, indexes on expressions, CHECK constraints and
// triggers may use them with trusted_schema off). A function name serves
// each of its numbers of arguments: kav_round(x) and kav_round(x, unit).
//
// Operands. An INTEGER is taken as the double nearest to it, a REAL as it
// is, a TEXT that reads as a number as that number (SQLite's numeric
// affinity); NULL, a BLOB or a TEXT that reads as no number gives NULL, as
// SQLite's own math functions give it. SQLite keeps no NaN: a NaN bound or
// computed becomes NULL before any function sees it. The count of decimals
// of kav_round_decimals is a whole number (an INTEGER, or a REAL that is
// whole); any other REAL is outside its domain.
//
// Results. A successful result is a REAL, -0.0 included (a column of REAL
// affinity would store -0.0 as +0.0; the result of a query keeps it); a
// missing or rejected result (a missing operand, a zero divisor, a
// negative square root, an invalid unit or length) is NULL.
#include <cstdint>

#include "sql/functions.h"

#include <sqlite3ext.h>
SQLITE_EXTENSION_INIT1

namespace {

using kav::sql::Form;
using kav::sql::Function;

// An operand as a double, or false for one that gives NULL.
bool operand(sqlite3_value* v, double& out) {
    switch (sqlite3_value_numeric_type(v)) {
    case SQLITE_FLOAT: out = sqlite3_value_double(v); return true;
    case SQLITE_INTEGER: out = static_cast<double>(sqlite3_value_int64(v)); return true;
    default: return false;
    }
}

// A count of decimals as its unit (kav::sql::decimals_unit), or false.
bool count_unit(sqlite3_value* v, double& unit) {
    switch (sqlite3_value_numeric_type(v)) {
    case SQLITE_INTEGER: unit = kav::sql::decimals_unit(static_cast<std::int64_t>(sqlite3_value_int64(v))); return true;
    case SQLITE_FLOAT: unit = kav::sql::decimals_unit(sqlite3_value_double(v)); return true;
    default: return false;
    }
}

void call(sqlite3_context* context, int argc, sqlite3_value** argv) {
    const Function& f = *static_cast<const Function*>(sqlite3_user_data(context));
    double x, y = 0, r;
    bool given = operand(argv[0], x);
    if (given && argc == 2) given = f.form == Form::Decimals ? count_unit(argv[1], y) : operand(argv[1], y);
    if (given && kav::sql::evaluate(f, x, y, &r) == KAV_OK)
        sqlite3_result_double(context, r);
    else
        sqlite3_result_null(context);
}

}  // namespace

// The entry point SQLite looks for in kavwumod.so (sqlite3_<file name>_init).
extern "C" __attribute__((visibility("default"))) int sqlite3_kavwumod_init(sqlite3* db, char** error,
                                                                            const sqlite3_api_routines* api) {
    SQLITE_EXTENSION_INIT2(api);
    constexpr int FLAGS = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    for (const Function& f : kav::sql::FUNCTIONS) {
        char name[kav::sql::NAME_SIZE];
        int rc = sqlite3_create_function_v2(db, kav::sql::sql_name(f, name), f.operands, FLAGS,
                                            const_cast<Function*>(&f), call, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) {
            *error = sqlite3_mprintf("kavwumod: cannot register %s: %s", name, sqlite3_errstr(rc));
            return rc;
        }
    }
    return SQLITE_OK;
}
