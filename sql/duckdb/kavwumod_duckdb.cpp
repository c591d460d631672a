// The DuckDB extension: every function of sql/functions.h as a vectorised
// scalar function over the C library's column forms, through DuckDB's
// extension C API 1.2.0 (duckdb_extension.h), so that one binary loads in
// every DuckDB release that offers that API.
//
// Types: DOUBLE in and out (DuckDB casts integers and decimals to DOUBLE);
// the count of decimals of kav_round_decimals(x, d) is an INTEGER. The
// functions are deterministic and side-effect free (DuckDB's default for a
// scalar function). A name serves each of its numbers of arguments: the
// functions of one name go to DuckDB as one set.
//
// A vector. DuckDB hands the function flat vectors (a constant argument is
// spread over the vector first), with NULL rows in each vector's validity
// mask. A second operand whose values are all the same (a constant, as in
// kav_round(x, 0.01)) goes to the column form with one operand for all
// (kav_round_ns: the unit's constants made once, the vector forms of the
// common units), any other to the form with one per value (kav_round_n).
// The result's validity is the operands' masks together, with each missing
// or rejected result (a missing operand, a zero divisor, an invalid unit,
// ...) marked invalid too: NULL. What the column forms compute for a NULL
// row (whatever its slot holds) is never seen.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "sql/functions.h"

#define DUCKDB_EXTENSION_NAME kavwumod
#include <duckdb_extension.h>
DUCKDB_EXTENSION_EXTERN  // the table of DuckDB's functions, filled when loaded

namespace {

using kav::sql::Form;
using kav::sql::Function;

// Rows computed at a time: the statuses (and a decimals form's units) are
// kept on the stack for this many. DuckDB's vectors hold 2048 rows; a
// multiple of 64 keeps whole words of the validity mask in each block.
constexpr idx_t BLOCK = 2048;
static_assert(BLOCK % 64 == 0);

std::uint64_t bits_of(double v) {
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// Whether all n values have the same bits (n > 0): one pass that the
// compiler vectorises, far cheaper than the rounding it decides.
bool all_same(const double* v, idx_t n) {
    const std::uint64_t first = bits_of(v[0]);
    std::uint64_t differ = 0;
    for (idx_t i = 1; i < n; ++i) differ |= bits_of(v[i]) ^ first;
    return differ == 0;
}

// The function on n rows (n <= BLOCK); the number of rows whose status is
// not KAV_OK, their statuses in `status`.
size_t compute(const Function& f, idx_t n, const double* x, const double* y, double* r, int32_t* status) {
    if (f.operands == 1) return f.column(n, x, r, status, nullptr);
    if (all_same(y, n)) return f.pairs_one_y(n, x, y[0], r, status, nullptr);
    return f.pairs(n, x, y, r, status, nullptr);
}

// The validity word w of a mask (a null mask: every row valid).
std::uint64_t word(const uint64_t* mask, idx_t w) { return mask != nullptr ? mask[w] : ~std::uint64_t{0}; }

void evaluate(duckdb_function_info info, duckdb_data_chunk input, duckdb_vector output) {
    const Function& f = *static_cast<const Function*>(duckdb_scalar_function_get_extra_info(info));
    const idx_t rows = duckdb_data_chunk_get_size(input);
    duckdb_vector xv = duckdb_data_chunk_get_vector(input, 0);
    duckdb_vector yv = f.operands == 2 ? duckdb_data_chunk_get_vector(input, 1) : nullptr;
    const double* x = static_cast<const double*>(duckdb_vector_get_data(xv));
    const void* y = yv != nullptr ? duckdb_vector_get_data(yv) : nullptr;
    const uint64_t* x_valid = duckdb_vector_get_validity(xv);
    const uint64_t* y_valid = yv != nullptr ? duckdb_vector_get_validity(yv) : nullptr;
    double* r = static_cast<double*>(duckdb_vector_get_data(output));
    uint64_t* r_valid = nullptr;

    for (idx_t start = 0; start < rows; start += BLOCK) {
        const idx_t n = rows - start < BLOCK ? rows - start : BLOCK;
        int32_t status[BLOCK];
        double units[BLOCK];
        const double* second = nullptr;
        if (f.form == Form::Decimals) {
            const int32_t* d = static_cast<const int32_t*>(y) + start;
            for (idx_t i = 0; i < n; ++i) units[i] = kav::sql::decimals_unit(std::int64_t{d[i]});
            second = units;
        } else if (y != nullptr) {
            second = static_cast<const double*>(y) + start;
        }
        const size_t failed = compute(f, n, x + start, second, r + start, status);

        if (x_valid == nullptr && y_valid == nullptr && failed == 0) continue;
        if (r_valid == nullptr) {
            duckdb_vector_ensure_validity_writable(output);
            r_valid = duckdb_vector_get_validity(output);
        }
        const idx_t first_word = start / 64, words = (n + 63) / 64;
        for (idx_t w = first_word; w < first_word + words; ++w) r_valid[w] = word(x_valid, w) & word(y_valid, w);
        if (failed != 0)
            for (idx_t i = 0; i < n; ++i)
                if (status[i] != KAV_OK) duckdb_validity_set_row_invalid(r_valid, start + i);
    }
}

// The functions of one SQL name as one set; an error message, or null.
const char* register_set(duckdb_connection connection, const char* name) {
    duckdb_logical_type dbl = duckdb_create_logical_type(DUCKDB_TYPE_DOUBLE);
    duckdb_logical_type integer = duckdb_create_logical_type(DUCKDB_TYPE_INTEGER);
    duckdb_scalar_function_set set = duckdb_create_scalar_function_set(name);
    const char* error = nullptr;
    for (const Function& f : kav::sql::FUNCTIONS) {
        char own[kav::sql::NAME_SIZE];
        if (std::strcmp(kav::sql::sql_name(f, own), name) != 0) continue;
        duckdb_scalar_function function = duckdb_create_scalar_function();
        duckdb_scalar_function_set_name(function, name);
        duckdb_scalar_function_add_parameter(function, dbl);
        if (f.operands == 2) duckdb_scalar_function_add_parameter(function, f.form == Form::Decimals ? integer : dbl);
        duckdb_scalar_function_set_return_type(function, dbl);
        duckdb_scalar_function_set_extra_info(function, const_cast<Function*>(&f), nullptr);
        duckdb_scalar_function_set_function(function, evaluate);
        if (duckdb_add_scalar_function_to_set(set, function) == DuckDBError) error = "cannot add a form to its set";
        duckdb_destroy_scalar_function(&function);
    }
    if (error == nullptr && duckdb_register_scalar_function_set(connection, set) == DuckDBError)
        error = "cannot register the functions";
    duckdb_destroy_scalar_function_set(&set);
    duckdb_destroy_logical_type(&integer);
    duckdb_destroy_logical_type(&dbl);
    return error;
}

}  // namespace

// kavwumod_init_c_api, which DuckDB calls when it loads kavwumod.duckdb_extension.
DUCKDB_EXTENSION_ENTRYPOINT(duckdb_connection connection, duckdb_extension_info info,
                            struct duckdb_extension_access* access) {
    for (size_t i = 0; i < kav::sql::FUNCTION_COUNT; ++i) {
        char name[kav::sql::NAME_SIZE], earlier[kav::sql::NAME_SIZE];
        kav::sql::sql_name(kav::sql::FUNCTIONS[i], name);
        bool seen = false;
        for (size_t j = 0; j < i && !seen; ++j)
            seen = std::strcmp(kav::sql::sql_name(kav::sql::FUNCTIONS[j], earlier), name) == 0;
        if (seen) continue;
        if (const char* error = register_set(connection, name)) {
            char message[160];
            std::snprintf(message, sizeof message, "kavwumod: %s: %s", name, error);
            access->set_error(info, message);
            return false;
        }
    }
    return true;
}
