/* kavwumod: tolerant integer functions, remainders, rounding to a unit and
 * the other numeric functions of the module, with its exact results, for any
 * program.
 *
 * Every function gives, bit for bit, the result that the module gives inside
 * its host: arithmetic in the extended format with a 64-bit significand,
 * rounded to a double once, when stored; the same tolerances; the same signs
 * of zero. The results are the same on every processor.
 *
 * Status codes. Each function returns KAV_OK, KAV_MISSING_OPERAND (an operand
 * was missing: any NaN or infinity) or KAV_INVALID_ARGUMENT (an operand lies
 * outside the function's domain: a negative square root, a zero divisor, a
 * unit below the smallest normal double, a length outside 3..8, ...).
 * Whenever the status is not KAV_OK the result is written as a missing value:
 * a quiet NaN, or for the columns the bit pattern that the options
 * choose.
 *
 * Columns. kav_F_n(n, x, ..., result, status, options) computes F for n
 * values. A second operand is either an array of n values (kav_F_n) or one
 * value for all (kav_F_ns). `status` may be null (not written); `result` may
 * be the same array as either operand; n = 0 does nothing; `options` may be
 * null (defaults). They return the number of values whose status is not
 * KAV_OK. Arrays need no particular alignment.
 *
 * Cost. The tolerant integer functions, the remainder, rounding to a unit,
 * the square root and the reciprocal are computed directly from the bits,
 * at a few nanoseconds a value in the columns. Slower: a single value
 * rounded to a unit outside the common ones (0.01, 1, 0.05, 0.1, 0.25, 0.5,
 * 0.001, 0.02, 5, 10, 100, 1000) makes the unit's constants on each call (a
 * unit of the decimal clean-up, 0.3, 2.5, ..., about twice the common
 * units' cost); a column whose unit differs from value to value costs what
 * those single calls cost; and the square root of a single value, exact in
 * integer arithmetic, costs several times the processor's (the reciprocal
 * about twice a division).
 *
 * The caller's floating-point environment is left exactly as it was: control
 * words, rounding modes and exception flags (x87 and SSE on x86, FPCR and
 * FPSR on aarch64), and no floating-point exception is raised, whatever the
 * caller has unmasked. The library allocates nothing, and any number of
 * threads may call it at once.
 *
 * The row of variants. The columns take the fastest exact path the
 * processor has: a row of variants, chosen once for the process, on the first
 * call of a column function or of kav_column_row, and kept from then on
 * (the library's only state; the choice is safe from any thread). The rows,
 * the most capable first: on x86-64 "avx512", "avx2", "sse41", "baseline";
 * on aarch64 "neon", "baseline"; elsewhere "baseline". Every row gives the
 * same results. For tests and benchmarks the environment variable KAV_FORMS,
 * read at that first call, names a row to force: the columns then use only
 * that row's processor features, never one the processor lacks (so a row
 * the processor cannot run gives a less capable one). A KAV_FORMS that is
 * empty or names no row forces nothing. kav_column_row tells which row is
 * in force, so that a program that forces one can check that it has it.
 */
#ifndef KAVWUMOD_KAVWUMOD_H
#define KAVWUMOD_KAVWUMOD_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define KAV_API
#else
#define KAV_API __attribute__((visibility("default")))
#endif

/* Status codes: the module's own values. */
#define KAV_OK 0
#define KAV_MISSING_OPERAND 0x1D801
#define KAV_INVALID_ARGUMENT 0x1D804

/* "ok", "missing operand", "invalid argument", or "unknown status". */
KAV_API const char *kav_status_name(int32_t status);

/* The version of this header, and of the library, "MAJOR.MINOR.PATCH". */
#define KAVWUMOD_VERSION_MAJOR 1
#define KAVWUMOD_VERSION_MINOR 0
#define KAVWUMOD_VERSION_PATCH 0
#define KAVWUMOD_VERSION "1.0.0"
KAV_API const char *kav_version(void);

/* The bits of the quiet NaN written for a missing or rejected result. */
#define KAV_QUIET_NAN_BITS UINT64_C(0x7FF8000000000000)

/* Options of the columns. */
typedef struct kav_options {
    uint64_t missing_bits; /* written for a missing or rejected result */
} kav_options;

/* The defaults: a quiet NaN for a missing result. */
#define KAV_OPTIONS_DEFAULT {KAV_QUIET_NAN_BITS}

/* --- One value ----------------------------------------------------------
 * Each writes *result on every path and returns the status. */

/* |x|; -0 gives +0. */
KAV_API int32_t kav_abs(double x, double *result);
/* 1 for x > 0, +0 for either zero, -1 for x < 0. */
KAV_API int32_t kav_sign(double x, double *result);
/* Square root, formed with a 64-bit significand and rounded once more to a
 * double; -0 gives -0; x < 0 is invalid. */
KAV_API int32_t kav_sqrt(double x, double *result);
/* 1/x, formed like the square root; |x| <= 2^-1024 (zeros included) is
 * invalid, since its reciprocal exceeds every double. */
KAV_API int32_t kav_recip(double x, double *result);

/* The tolerant integer functions, with the absolute tolerance
 * 1.000000000001E-12:
 *   ceil   the ceiling of x - tolerance (so ceil(0.0) is -0.0)
 *   floor  the floor of x + tolerance (never -0.0)
 *   snap   the integer n when |x - n| <= tolerance, else x unchanged
 *   int    the integer part: x beyond 2^53; floor for x > 0; ceiling for
 *          x <= 0 (so int(0.0) is -0.0) */
KAV_API int32_t kav_ceil(double x, double *result);
KAV_API int32_t kav_floor(double x, double *result);
KAV_API int32_t kav_snap(double x, double *result);
KAV_API int32_t kav_int(double x, double *result);

/* Remainder of truncated division, x - y * trunc(x / y), each step with a
 * 64-bit significand: the sign of x while the quotient is below 2^11; beyond
 * that the rounding of the product shows. A zero result is +0. y = 0 is
 * invalid. */
KAV_API int32_t kav_mod(double x, double y, double *result);

/* x rounded to a multiple of `unit`, halves away from zero, with a relative
 * tolerance, so that 2.675 rounds to 2.68 with the unit 0.01. A unit below
 * the smallest normal double (zero, negative, subnormal) is invalid, and so
 * is a multiple beyond the double range. kav_round1 rounds to an integer
 * (the unit 1, with the tolerance of a count). */
KAV_API int32_t kav_round(double x, double unit, double *result);
KAV_API int32_t kav_round1(double x, double *result);

/* x as it reads back from a stored form of `length` bytes (3 <= length <= 8,
 * truncated to a whole number): the length most significant bytes of the
 * double kept, the rest zero, so the value is truncated toward zero to
 * 52 - 8 * (8 - n) fraction bits. Any other length, missing ones included,
 * is invalid. */
KAV_API int32_t kav_trunc_len(double x, double length, double *result);

/* --- Columns ------------------------------------------------------------ */

/* The column functions' types: of one column (kav_F_n of one operand), of two
 * columns (kav_F_n of two operands), and of a column and one value for all
 * (kav_F_ns). */
typedef size_t (*kav_column1_fn)(size_t n, const double *x, double *result, int32_t *status,
                                 const kav_options *options);
typedef size_t (*kav_column2_fn)(size_t n, const double *x, const double *y, double *result, int32_t *status,
                                 const kav_options *options);
typedef size_t (*kav_column2s_fn)(size_t n, const double *x, double y, double *result, int32_t *status,
                                  const kav_options *options);

/* The name of the row of the columns' variants in force ("avx2",
 * "baseline", ...; see above), chosen on the first call of this or any
 * column function. */
KAV_API const char *kav_column_row(void);

KAV_API size_t kav_abs_n(size_t n, const double *x, double *result, int32_t *status, const kav_options *options);
KAV_API size_t kav_sign_n(size_t n, const double *x, double *result, int32_t *status, const kav_options *options);
KAV_API size_t kav_sqrt_n(size_t n, const double *x, double *result, int32_t *status, const kav_options *options);
KAV_API size_t kav_recip_n(size_t n, const double *x, double *result, int32_t *status, const kav_options *options);
KAV_API size_t kav_ceil_n(size_t n, const double *x, double *result, int32_t *status, const kav_options *options);
KAV_API size_t kav_floor_n(size_t n, const double *x, double *result, int32_t *status, const kav_options *options);
KAV_API size_t kav_snap_n(size_t n, const double *x, double *result, int32_t *status, const kav_options *options);
KAV_API size_t kav_int_n(size_t n, const double *x, double *result, int32_t *status, const kav_options *options);
KAV_API size_t kav_round1_n(size_t n, const double *x, double *result, int32_t *status, const kav_options *options);

KAV_API size_t kav_mod_n(size_t n, const double *x, const double *y, double *result, int32_t *status,
                         const kav_options *options);
KAV_API size_t kav_mod_ns(size_t n, const double *x, double y, double *result, int32_t *status,
                          const kav_options *options);
KAV_API size_t kav_round_n(size_t n, const double *x, const double *unit, double *result, int32_t *status,
                           const kav_options *options);
KAV_API size_t kav_round_ns(size_t n, const double *x, double unit, double *result, int32_t *status,
                            const kav_options *options);
KAV_API size_t kav_trunc_len_n(size_t n, const double *x, const double *length, double *result, int32_t *status,
                               const kav_options *options);
KAV_API size_t kav_trunc_len_ns(size_t n, const double *x, double length, double *result, int32_t *status,
                                const kav_options *options);

#ifdef __cplusplus
}
#endif

#endif /* KAVWUMOD_KAVWUMOD_H */
