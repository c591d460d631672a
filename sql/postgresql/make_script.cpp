// Writes the PostgreSQL extension's files from the functions of
// sql/functions.h, so that no list of them is written by hand:
//
//   make_script control   kavwumod.control
//   make_script script    kavwumod--VERSION.sql: CREATE FUNCTION and
//                         COMMENT ON FUNCTION for each function
//   make_script version   VERSION (the library's, KAVWUMOD_VERSION)
//   make_script readme    the rows of sql/README.md's table of the functions
//                         (a test holds the README to them)
//
// on standard output.
#include <cstdio>
#include <cstring>
#include <string>

#include "sql/functions.h"

namespace {

using kav::sql::Form;
using kav::sql::Function;

// The function's argument types, as \df shows them.
std::string types(const Function& f, bool with_names) {
    std::string t = with_names ? "x double precision" : "double precision";
    if (f.operands == 2) {
        t += ", ";
        if (with_names) t += std::string(f.second) + " ";
        t += f.form == Form::Decimals ? "integer" : "double precision";
    }
    return t;
}

// A string constant of SQL.
std::string quoted(const char* text) {
    std::string q = "'";
    for (const char* p = text; *p != '\0'; ++p) q += *p == '\'' ? std::string("''") : std::string(1, *p);
    return q + "'";
}

void script() {
    std::printf("-- The functions of kavwumod %s, made by make_script from the catalog of the module's\n"
                "-- functions (sql/functions.h): do not edit.\n"
                "\\echo Use \"CREATE EXTENSION kavwumod\" to load this file. \\quit\n",
                KAVWUMOD_VERSION);
    for (const Function& f : kav::sql::FUNCTIONS) {
        char name[kav::sql::NAME_SIZE];
        kav::sql::sql_name(f, name);
        std::printf("\nCREATE FUNCTION %s(%s) RETURNS double precision\n"
                    "    AS 'MODULE_PATHNAME', 'kavwumod_%s'\n"
                    "    LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;\n"
                    "COMMENT ON FUNCTION %s(%s) IS %s;\n",
                    name, types(f, true).c_str(), f.symbol, name, types(f, false).c_str(),
                    quoted(f.description).c_str());
    }
}

// | `kav_NAME(x, SECOND)` | description |, one row per function.
void readme() {
    for (const Function& f : kav::sql::FUNCTIONS) {
        char name[kav::sql::NAME_SIZE];
        std::printf("| `%s(x%s%s)` | %s |\n", kav::sql::sql_name(f, name), f.operands == 2 ? ", " : "", f.second,
                    f.description);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const char* what = argc == 2 ? argv[1] : "";
    if (std::strcmp(what, "script") == 0) {
        script();
    } else if (std::strcmp(what, "control") == 0) {
        std::printf("# kavwumod: the module's numeric functions with its exact results\n"
                    "comment = 'tolerant floor and ceiling, rounding to a unit with its ties, remainders and "
                    "stored-length truncation, bit for bit as the module computes them'\n"
                    "default_version = '%s'\n"
                    "module_pathname = '$libdir/kavwumod'\n"
                    "relocatable = true\n",
                    KAVWUMOD_VERSION);
    } else if (std::strcmp(what, "readme") == 0) {
        readme();
    } else if (std::strcmp(what, "version") == 0) {
        std::printf("%s\n", KAVWUMOD_VERSION);
    } else {
        std::fprintf(stderr, "usage: make_script control|script|readme|version\n");
        return 2;
    }
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}
