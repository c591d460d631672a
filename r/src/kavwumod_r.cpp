// The package's compiled routines: one .Call routine per function of the
// library, made from the description of the functions (catalog/functions.h)
// by the same macro that registers them, over the library's column forms.
//
// Each routine takes doubles only (the R functions coerce integers,
// logicals and integer64 values and refuse everything else), gives a result
// of the length R's arithmetic gives (the longer operand's, zero when either
// is empty), with the attributes of x when it has x's length, else those of
// the second operand when it has that one's, as base R's round gives them;
// a missing or rejected result is NA_real_ (the library writes the bits the
// options give). With `status` TRUE it gives list(result, status), the
// statuses by the library's names for them.
//
// Nothing is allocated in the loops: the result (and the statuses) are
// allocated once, a recycled short operand is laid out repeatedly in a buffer
// on the stack, and a long vector goes through the column forms in chunks,
// between which an interrupt is looked for.
#include <kavwumod/kavwumod.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "catalog/functions.h"
#include "operands.h"

#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>
#include <R_ext/Rdynload.h>
#include <R_ext/Visibility.h>

namespace {

using Column = kav_column1_fn;
using Pairs = kav_column2_fn;
using PairsOneY = kav_column2s_fn;

// Values between two looks for an interrupt.
constexpr R_xlen_t CHUNK = R_xlen_t{1} << 20;

// Looks for an interrupt once CHUNK values have gone since the last look.
class Interrupts {
public:
    void done(R_xlen_t values) {
        since_ += values;
        if (since_ >= CHUNK) {
            since_ = 0;
            R_CheckUserInterrupt();
        }
    }

private:
    R_xlen_t since_ = 0;
};

// A short operand is laid out in a buffer of this many values, whole copies
// of it, so that the column forms see runs of this length, not of its own.
constexpr R_xlen_t TILE = 1024;

kav_options options() {
    kav_options o;
    std::memcpy(&o.missing_bits, &NA_REAL, sizeof o.missing_bits);
    return o;
}

bool wants_status(SEXP status) {
    if (TYPEOF(status) != LGLSXP || XLENGTH(status) != 1 || LOGICAL(status)[0] == NA_LOGICAL)
        Rf_error("`status` must be TRUE or FALSE");
    return LOGICAL(status)[0] != 0;
}

void require_double(SEXP v, const char* what) {
    if (TYPEOF(v) != REALSXP) Rf_error("`%s` must be a double vector", what);
}

// An operand read from position i on: where its values run on for `run`
// values, as a recycled operand gives them.
class Operand {
public:
    explicit Operand(SEXP v) : data_(REAL(v)), n_(XLENGTH(v)) {
        if (n_ > 0 && n_ < TILE) {
            whole_ = TILE / n_ * n_;
            for (R_xlen_t i = 0; i < whole_; ++i) tile_[i] = data_[i % n_];
        }
    }
    R_xlen_t size() const { return n_; }
    const double* at(R_xlen_t i, R_xlen_t& run) const {
        R_xlen_t k = i % n_;
        if (n_ >= TILE) {
            run = n_ - k;
            return data_ + k;
        }
        run = whole_ - k;
        return tile_ + k;
    }

private:
    const double* data_;
    R_xlen_t n_, whole_ = 0;
    double tile_[TILE];
};

// The operand whose attributes the result takes, as base R's round gives
// them: x when the result has x's length, else the second operand y when it
// has y's; none otherwise.
SEXP attributes_from(SEXP result, SEXP x, SEXP y) {
    if (XLENGTH(result) == XLENGTH(x)) return x;
    if (y != R_NilValue && XLENGTH(result) == XLENGTH(y)) return y;
    return R_NilValue;
}

// On the statuses, that operand's shape and names only.
void keep_shape(SEXP status, SEXP from) {
    for (SEXP tag : {R_NamesSymbol, R_DimSymbol, R_DimNamesSymbol}) {
        SEXP a = Rf_getAttrib(from, tag);
        if (a != R_NilValue) Rf_setAttrib(status, tag, a);
    }
}

// The result, or list(result = , status = ) with the status codes in `codes`
// turned into the library's names for them, in place; the attributes of x,
// or of y (R_NilValue for a function of one operand), as above.
SEXP finish(SEXP x, SEXP y, SEXP result, SEXP codes) {
    SEXP from = attributes_from(result, x, y);
    if (from != R_NilValue) DUPLICATE_ATTRIB(result, from);
    if (codes == R_NilValue) return result;
    R_xlen_t n = XLENGTH(codes);
    SEXP names = PROTECT(Rf_allocVector(STRSXP, n));
    SEXP ok = PROTECT(Rf_mkChar(kav_status_name(KAV_OK)));
    SEXP missing = PROTECT(Rf_mkChar(kav_status_name(KAV_MISSING_OPERAND)));
    SEXP invalid = PROTECT(Rf_mkChar(kav_status_name(KAV_INVALID_ARGUMENT)));
    const int* c = INTEGER(codes);
    for (R_xlen_t i = 0; i < n; ++i) {
        SEXP name = c[i] == KAV_OK ? ok : c[i] == KAV_MISSING_OPERAND ? missing
                  : c[i] == KAV_INVALID_ARGUMENT ? invalid : NA_STRING;
        SET_STRING_ELT(names, i, name);
    }
    if (from != R_NilValue) keep_shape(names, from);
    SEXP out = PROTECT(Rf_allocVector(VECSXP, 2));
    SET_VECTOR_ELT(out, 0, result);
    SET_VECTOR_ELT(out, 1, names);
    SEXP labels = PROTECT(Rf_allocVector(STRSXP, 2));
    SET_STRING_ELT(labels, 0, Rf_mkChar("result"));
    SET_STRING_ELT(labels, 1, Rf_mkChar("status"));
    Rf_setAttrib(out, R_NamesSymbol, labels);
    UNPROTECT(6);
    return out;
}

// The result and, when asked for, the status codes: allocated once.
struct Outputs {
    SEXP result, codes;
    double* r;
    int32_t* s;
    Outputs(R_xlen_t n, bool with_status) {
        result = PROTECT(Rf_allocVector(REALSXP, n));
        codes = with_status ? Rf_allocVector(INTSXP, n) : R_NilValue;
        PROTECT(codes);
        r = REAL(result);
        s = with_status ? reinterpret_cast<int32_t*>(INTEGER(codes)) : nullptr;
    }
    int32_t* status_at(R_xlen_t i) const { return s != nullptr ? s + i : nullptr; }
};

static_assert(sizeof(int) == sizeof(int32_t));

SEXP one_operand(Column f, SEXP x, SEXP status) {
    require_double(x, "x");
    const bool with_status = wants_status(status);
    const R_xlen_t n = XLENGTH(x);
    Outputs out(n, with_status);
    const kav_options o = options();
    const double* xs = REAL(x);
    for (R_xlen_t i = 0; i < n;) {
        R_xlen_t len = std::min(CHUNK, n - i);
        f(static_cast<size_t>(len), xs + i, out.r + i, out.status_at(i), &o);
        i += len;
        if (i < n) R_CheckUserInterrupt();  // between chunks
    }
    SEXP value = finish(x, R_NilValue, out.result, out.codes);
    UNPROTECT(2);
    return value;
}

SEXP two_operands(Pairs f, PairsOneY f_one_y, SEXP x, SEXP y, SEXP status, const char* y_name) {
    require_double(x, "x");
    require_double(y, y_name);
    const bool with_status = wants_status(status);
    const R_xlen_t nx = XLENGTH(x), ny = XLENGTH(y);
    const R_xlen_t n = nx == 0 || ny == 0 ? 0 : std::max(nx, ny);
    Outputs out(n, with_status);
    const kav_options o = options();
    if (n > 0) {
        Interrupts interrupts;
        Operand xo(x);
        if (ny == 1) {
            // One y for all: the column form that takes it as one value.
            const double y0 = REAL(y)[0];
            for (R_xlen_t i = 0; i < n;) {
                R_xlen_t run;
                const double* xs = xo.at(i, run);
                R_xlen_t len = std::min({CHUNK, n - i, run});
                f_one_y(static_cast<size_t>(len), xs, y0, out.r + i, out.status_at(i), &o);
                i += len;
                interrupts.done(len);
            }
        } else {
            Operand yo(y);
            for (R_xlen_t i = 0; i < n;) {
                R_xlen_t run_x, run_y;
                const double* xs = xo.at(i, run_x);
                const double* ys = yo.at(i, run_y);
                R_xlen_t len = std::min({CHUNK, n - i, run_x, run_y});
                f(static_cast<size_t>(len), xs, ys, out.r + i, out.status_at(i), &o);
                i += len;
                interrupts.done(len);
            }
        }
    }
    SEXP value = finish(x, y, out.result, out.codes);
    UNPROTECT(2);
    return value;
}

// --- One routine per function, from the description of the functions -------------
//
// Each of the library's functions (catalog/functions.h, KAV_LIBRARY_FUNCTIONS)
// has a routine kav_NAME: of one operand over kav_NAME_n, of two over
// kav_NAME_n and kav_NAME_ns.

#define KAV_R_ROUTINE(name, slot, constant, operands, second, python, r) \
    KAV_BY_OPERANDS(operands, KAV_R_ONE_OPERAND, KAV_R_TWO_OPERANDS)(name, second)

#define KAV_R_ONE_OPERAND(name, second) \
    SEXP kav_r_##name(SEXP x, SEXP status) { return one_operand(kav_##name##_n, x, status); }

#define KAV_R_TWO_OPERANDS(name, second)                                            \
    SEXP kav_r_##name(SEXP x, SEXP y, SEXP status) {                                \
        return two_operands(kav_##name##_n, kav_##name##_ns, x, y, status, #second); \
    }

KAV_LIBRARY_FUNCTIONS(KAV_R_ROUTINE)

// --- The operands' conversions -----------------------------------------------------

// A double vector of v's length, f of each of v's values, with v's
// attributes.
template <class F>
SEXP each_double(SEXP v, const char* what, F f) {
    require_double(v, what);
    const R_xlen_t n = XLENGTH(v);
    SEXP out = PROTECT(Rf_allocVector(REALSXP, n));
    const double* in = REAL(v);
    double* values = REAL(out);
    for (R_xlen_t i = 0; i < n; ++i) values[i] = f(in[i]);
    DUPLICATE_ATTRIB(out, v);
    UNPROTECT(1);
    return out;
}

// Counts of decimals (whole doubles, or NA) as the units they round to, by
// the library's one rule (kav_decimal_unit): a count beyond int32 is the
// nearest int32, outside the domain all the same; NA stays NA. The counts'
// attributes go with them, for a result of their length.
SEXP kav_r_decimal_unit(SEXP digits) {
    return each_double(digits, "digits", [](double d) {
        const double lowest = std::numeric_limits<std::int32_t>::min();
        const double highest = std::numeric_limits<std::int32_t>::max();
        return std::isnan(d) ? NA_REAL : kav_decimal_unit(static_cast<std::int32_t>(std::clamp(d, lowest, highest)));
    });
}

// bit64's integer64 values (each double's bits an int64, its least value
// NA) as doubles: exact up to 2^53 in magnitude, the nearest double beyond;
// the attributes but the class kept. list(values, how many lie beyond 2^53).
SEXP kav_r_integer64_values(SEXP x) {
    constexpr std::int64_t exact = std::int64_t{1} << 53;
    double beyond = 0;
    SEXP values = PROTECT(each_double(x, "x", [&](double bits) {
        const auto k = __builtin_bit_cast(std::int64_t, bits);
        if (k == std::numeric_limits<std::int64_t>::min()) return NA_REAL;
        beyond += k > exact || k < -exact;
        return static_cast<double>(k);
    }));
    Rf_setAttrib(values, R_ClassSymbol, R_NilValue);
    SEXP out = PROTECT(Rf_allocVector(VECSXP, 2));
    SET_VECTOR_ELT(out, 0, values);
    SET_VECTOR_ELT(out, 1, Rf_ScalarReal(beyond));
    UNPROTECT(2);
    return out;
}

// --- For the package's tests -----------------------------------------------------

// The description of the library's functions: name, slot, operands, the
// second operand's name and the R name ("" where R has no function of its
// own for the row).
SEXP kav_r_functions() {
    constexpr R_xlen_t n = sizeof kav::LIBRARY_FUNCTIONS / sizeof kav::LIBRARY_FUNCTIONS[0];
    const char* label[] = {"name", "slot", "operands", "second", "r"};
    SEXP out = PROTECT(Rf_allocVector(VECSXP, 5));
    SEXP labels = PROTECT(Rf_allocVector(STRSXP, 5));
    const SEXPTYPE type[] = {STRSXP, INTSXP, INTSXP, STRSXP, STRSXP};
    SEXP columns[5];
    for (int k = 0; k < 5; ++k) {
        SET_VECTOR_ELT(out, k, Rf_allocVector(type[k], n));  // protected by `out` from here on
        columns[k] = VECTOR_ELT(out, k);
        SET_STRING_ELT(labels, k, Rf_mkChar(label[k]));
    }
    for (R_xlen_t i = 0; i < n; ++i) {
        const kav::LibraryFunction& f = kav::LIBRARY_FUNCTIONS[i];
        SET_STRING_ELT(columns[0], i, Rf_mkChar(f.name));
        INTEGER(columns[1])[i] = static_cast<int>(f.slot);
        INTEGER(columns[2])[i] = f.operands;
        SET_STRING_ELT(columns[3], i, Rf_mkChar(f.second));
        SET_STRING_ELT(columns[4], i, Rf_mkChar(f.r));
    }
    Rf_setAttrib(out, R_NamesSymbol, labels);
    UNPROTECT(2);
    return out;
}

// The random operands of tests/testthat's agreement test (operands.h):
// list(x, y), y NULL unless asked for.
SEXP kav_r_random_operands(SEXP name, SEXP seed, SEXP n, SEXP with_y) {
    if (!Rf_isString(name) || XLENGTH(name) != 1) Rf_error("`name` must be a string");
    const double seed_value = Rf_asReal(seed), count = Rf_asReal(n);
    if (!(seed_value >= 0 && seed_value < 9007199254740992.0) || !(count >= 0 && count < 4503599627370496.0))
        Rf_error("`seed` and `n` must be whole numbers below 2^53");
    const R_xlen_t len = static_cast<R_xlen_t>(count);
    SEXP x = PROTECT(Rf_allocVector(REALSXP, len));
    SEXP y = PROTECT(Rf_asLogical(with_y) == 1 ? Rf_allocVector(REALSXP, len) : R_NilValue);
    kav::r_operands::draw(static_cast<std::uint64_t>(seed_value), CHAR(STRING_ELT(name, 0)),
                          static_cast<std::size_t>(len), REAL(x), y == R_NilValue ? nullptr : REAL(y));
    SEXP out = PROTECT(Rf_allocVector(VECSXP, 2));
    SET_VECTOR_ELT(out, 0, x);
    SET_VECTOR_ELT(out, 1, y);
    UNPROTECT(3);
    return out;
}

// The library's version.
SEXP kav_r_library_version() { return Rf_mkString(kav_version()); }

// The row of column forms in force (the tests check it against KAV_FORMS).
SEXP kav_r_column_row() { return Rf_mkString(kav_column_row()); }

#define KAV_R_ENTRY(name, slot, constant, operands, second, python, r) \
    {"kav_" #name, reinterpret_cast<DL_FUNC>(kav_r_##name), operands + 1},

const R_CallMethodDef CALL_METHODS[] = {
    KAV_LIBRARY_FUNCTIONS(KAV_R_ENTRY)
    {"kav_decimal_unit", reinterpret_cast<DL_FUNC>(kav_r_decimal_unit), 1},
    {"kav_integer64_values", reinterpret_cast<DL_FUNC>(kav_r_integer64_values), 1},
    {"kav_functions", reinterpret_cast<DL_FUNC>(kav_r_functions), 0},
    {"kav_random_operands", reinterpret_cast<DL_FUNC>(kav_r_random_operands), 4},
    {"kav_library_version", reinterpret_cast<DL_FUNC>(kav_r_library_version), 0},
    {"kav_column_row", reinterpret_cast<DL_FUNC>(kav_r_column_row), 0},
    {nullptr, nullptr, 0},
};

}  // namespace

extern "C" attribute_visible void R_init_kavwumod(DllInfo* dll) {
    // The library chooses its column forms for the processor once, on the
    // first call of a column form (the environment variable KAV_FORMS forcing
    // a row): an empty column makes that choice here, while the package loads.
    double none = 0;
    kav_floor_n(0, &none, &none, nullptr, nullptr);
    R_registerRoutines(dll, nullptr, CALL_METHODS, nullptr, nullptr);
    R_useDynamicSymbols(dll, FALSE);
    R_forceSymbols(dll, TRUE);
}
