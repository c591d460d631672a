// The PostgreSQL extension's functions: one V1 function kavwumod_SYMBOL for
// each function of sql/functions.h, declared by the extension's script
// (made by make_script.cpp from the same list) as
//
//   CREATE FUNCTION kav_NAME(x double precision[, SECOND double precision])
//       RETURNS double precision ... LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE
//
// with the count of decimals of kav_round_decimals(x, d) an integer. STRICT:
// PostgreSQL gives NULL for a NULL argument without calling. A missing or
// rejected result (a NaN or infinite operand, a zero divisor, a negative
// square root, an invalid unit or length) is NULL, never an error: the
// functions read nothing but their arguments and raise nothing, so a
// query over a column with a bad row still gives every other row.
//
// Written in C++ for the catalog's description; PostgreSQL's headers are C,
// included after the C++ ones (they define macros over names of the C
// library), and nothing here throws or holds an object across a call into
// PostgreSQL. Built with hidden visibility, so that of the module only what
// PostgreSQL looks up is seen: the magic block, each function and its
// information record (PGDLLEXPORT, which PostgreSQL 15 leaves empty on
// ELF, made to say so).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sql/functions.h"

#define KAV_PG_EXPORT __attribute__((visibility("default")))
#define PGDLLEXPORT KAV_PG_EXPORT
extern "C" {
#include "postgres.h"
#include "fmgr.h"

PG_MODULE_MAGIC;
}

namespace {

using kav::sql::Form;
using kav::sql::Function;

constexpr std::size_t index_of(std::string_view symbol) {
    for (std::size_t i = 0; i < kav::sql::FUNCTION_COUNT; ++i)
        if (symbol == kav::sql::FUNCTIONS[i].symbol) return i;
    return kav::sql::FUNCTION_COUNT;
}

Datum call(FunctionCallInfo fcinfo, const Function& f) {
    const double x = PG_GETARG_FLOAT8(0);
    double y = 0;
    if (f.operands == 2)
        y = f.form == Form::Decimals ? kav::sql::decimals_unit(std::int64_t{PG_GETARG_INT32(1)}) : PG_GETARG_FLOAT8(1);
    double r;
    if (kav::sql::evaluate(f, x, y, &r) != KAV_OK) PG_RETURN_NULL();
    PG_RETURN_FLOAT8(r);
}

}  // namespace

#define KAV_PG_FUNCTION(symbol, c, slot, operands, second, form)               \
    extern "C" {                                                             \
    KAV_PG_EXPORT Datum kavwumod_##symbol(PG_FUNCTION_ARGS);                 \
    PG_FUNCTION_INFO_V1(kavwumod_##symbol);                                  \
    }                                                                        \
    Datum kavwumod_##symbol(PG_FUNCTION_ARGS) {                              \
        static constexpr std::size_t at = index_of(#symbol);                 \
        static_assert(at < kav::sql::FUNCTION_COUNT);                        \
        return call(fcinfo, kav::sql::FUNCTIONS[at]);                        \
    }
KAV_SQL_FUNCTIONS(KAV_PG_FUNCTION)
#undef KAV_PG_FUNCTION
