// The functions of the SQL extensions (DuckDB, SQLite, PostgreSQL), made
// from the catalog (catalog/functions.h): every entry point of the library
// is one SQL function, and a function whose second operand is a unit has a
// decimals form beside it. No engine's list is written by hand: a row added
// to the catalog is a function in each engine (with its line in
// descriptions.h), and the tests go through the same list.
//
//   KAV_SQL_FUNCTIONS(X)   X(SYMBOL, C, SLOT, OPERANDS, SECOND, FORM)
//       SYMBOL   the function's own token: the catalog's name, or NAME_decimals
//                (PostgreSQL's link symbols are kavwumod_SYMBOL)
//       C        the catalog's name of the library function that computes it
//       SLOT     its slot in the host's table
//       OPERANDS 1 or 2; SECOND the second operand's name (empty for one)
//       FORM     Library (the library's operands) or Decimals (a count of
//                decimals d in place of the unit, the unit kav_decimal_unit(d))
//
// SQL names. A row of the library's own that leaves out a later operand of
// its slot's function (round1) takes the slot function's name: kav_round(x)
// beside kav_round(x, unit), since every engine here tells functions apart
// by their number of arguments. The decimals form of kav_NAME is
// kav_NAME_decimals(x, d), in every engine: SQLite cannot tell an integer
// argument from a float one by its declared type, and where the engine
// could (DuckDB, PostgreSQL), kav_round(x, 2) meaning two decimals while
// kav_round(x, 2.0) rounded to a multiple of 2 would be a trap; so
// kav_round(x, 2) rounds to a multiple of 2 everywhere, as it reads.
#pragma once

#include <kavwumod/kavwumod.h>

#include <cstddef>
#include <cstdint>

#include "catalog/functions.h"
#include "sql/descriptions.h"

// The decimals form of a row whose second operand is a unit (KAV_SQL_IS_UNIT
// is 1 for the operand named `unit`, 0 for any other name, empty included).
#define KAV_SQL_PROBE_unit ~, 1
#define KAV_SQL_SECOND_OF(probe, flag, ...) flag
#define KAV_SQL_SECOND_IS(...) KAV_SQL_SECOND_OF(__VA_ARGS__, 0, )
#define KAV_SQL_IS_UNIT(second) KAV_SQL_SECOND_IS(KAV_SQL_PROBE_##second)
#define KAV_SQL_CAT(a, b) KAV_SQL_CAT_(a, b)
#define KAV_SQL_CAT_(a, b) a##b
#define KAV_SQL_DECIMALS_FORM_0(X, name, slot)
#define KAV_SQL_DECIMALS_FORM_1(X, name, slot) X(name##_decimals, name, slot, 2, d, Decimals)

#define KAV_SQL_ROW(X, slot, constant, name, form, fewest, most, host, second, python, r) \
    X(name, name, slot, most, second, Library)                                           \
    KAV_SQL_CAT(KAV_SQL_DECIMALS_FORM_, KAV_SQL_IS_UNIT(second))(X, name, slot)
#define KAV_SQL_FUNCTIONS(X) KAV_FUNCTION_ROWS(KAV_SQL_ROW, X)

namespace kav::sql {

enum class Form : std::uint8_t { Library, Decimals };

using One = int32_t (*)(double, double*);
using Two = int32_t (*)(double, double, double*);
using Column = size_t (*)(size_t, const double*, double*, int32_t*, const kav_options*);
using Pairs = size_t (*)(size_t, const double*, const double*, double*, int32_t*, const kav_options*);
using PairsOneY = size_t (*)(size_t, const double*, double, double*, int32_t*, const kav_options*);

struct Function {
    const char* symbol;       // SYMBOL above
    const char* c_name;       // the library's name: kav_<c_name>
    const char* base;         // the SQL name is kav_<base><suffix>, base the name
                              // of the slot's function (round for round1)
    const char* suffix;       // "" or "_decimals"
    unsigned slot;            // the slot of the host's table that computes it
    int operands;
    const char* second;       // the second operand's name, "" for one operand
    Form form;
    One one;                  // the library's functions (one operand: one, column;
    Two two;                  // two: two, pairs, pairs_one_y); a decimals form
    Column column;            // computes with its unit's
    Pairs pairs;
    PairsOneY pairs_one_y;
    const char* description;  // descriptions.h
};

inline constexpr Function FUNCTIONS[] = {
#define KAV_SQL_FUNCTION(symbol, c, slot, operands, second, form)                                       \
    {#symbol, #c, function_at(slot)->name, Form::form == Form::Decimals ? "_decimals" : "", slot,      \
     operands, #second, Form::form,                                                                   \
     KAV_BY_OPERANDS(operands, kav_##c, nullptr), KAV_BY_OPERANDS(operands, nullptr, kav_##c),         \
     KAV_BY_OPERANDS(operands, kav_##c##_n, nullptr), KAV_BY_OPERANDS(operands, nullptr, kav_##c##_n), \
     KAV_BY_OPERANDS(operands, nullptr, kav_##c##_ns), KAV_SQL_DESCRIBE(symbol)},
    KAV_SQL_FUNCTIONS(KAV_SQL_FUNCTION)
#undef KAV_SQL_FUNCTION
};
inline constexpr size_t FUNCTION_COUNT = sizeof FUNCTIONS / sizeof FUNCTIONS[0];

// The SQL name: kav_ and the base and suffix above, written into `out`
// (at least NAME_SIZE bytes).
inline constexpr size_t NAME_SIZE = 64;
inline const char* sql_name(const Function& f, char (&out)[NAME_SIZE]) {
    size_t n = 0;
    for (const char* part : {"kav_", f.base, f.suffix})
        for (const char* p = part; *p != '\0' && n + 1 < NAME_SIZE; ++p) out[n++] = *p;
    out[n] = '\0';
    return out;
}

// The unit of a count of decimals: kav_decimal_unit's one rule for every
// count an engine can hold (a count outside 32 bits is outside its domain
// too, so it is held at the end of the range, which the rule rejects).
inline double decimals_unit(std::int64_t d) {
    constexpr std::int64_t END = INT32_MAX;
    return kav_decimal_unit(static_cast<int32_t>(d < -END ? -END : d > END ? END : d));
}

// The unit of a count of decimals given as a double (SQLite's REAL): a whole
// number is its count, anything else (a fraction, an infinity) the invalid
// unit 0. Only whole numbers within 2^62 convert; beyond that a count is
// outside the domain whatever it is.
inline double decimals_unit(double d) {
    constexpr double LIMIT = 4611686018427387904.0;  // 2^62
    if (!(d > -LIMIT && d < LIMIT)) return kav_decimal_unit(INT32_MAX);
    const std::int64_t whole = static_cast<std::int64_t>(d);
    return static_cast<double>(whole) == d ? decimals_unit(whole) : 0.0;
}

// One value: the status, and *result written on every path (a decimals
// form takes its unit through decimals_unit first).
inline int32_t evaluate(const Function& f, double x, double y, double* result) {
    return f.operands == 1 ? f.one(x, result) : f.two(x, y, result);
}

}  // namespace kav::sql
