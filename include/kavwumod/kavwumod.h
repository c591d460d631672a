/* kavwumod: tolerant integer functions, remainders, rounding to a unit and
 * the other numeric functions of the module, with its exact results, for any
 * program.
 *
 * Every function gives, bit for bit, the result that the module gives inside
 * its host: arithmetic in the extended format with a 64-bit significand,
 * rounded to a double once, when stored; the same tolerances; the same signs
 * of zero. The results are the same on every processor.
 */
/* BEGIN contract:conventions (catalog/contract/generate.py writes it from catalog/contract) */
/* Status codes. Each function returns `KAV_OK`, `KAV_MISSING_OPERAND` (an
 * operand was missing) or `KAV_INVALID_ARGUMENT` (an operand lies outside
 * the function's domain: a negative square root, a zero divisor, a unit
 * below the smallest normal double, a length outside 3..8, ...). An operand
 * that is a NaN or an infinity is missing, and gives the status
 * `KAV_MISSING_OPERAND`, with one exception: a missing length of
 * kav_trunc_len is invalid (`KAV_INVALID_ARGUMENT`), as every length outside
 * 3..8 is. The first operand is tested first: a missing `x` gives
 * `KAV_MISSING_OPERAND` whatever the second operand is. Whenever the status
 * is not `KAV_OK` the result is written as a missing value: a quiet NaN, or
 * for the column forms the bit pattern that the options choose.
 *
 * Column forms. kav_F_n(n, x, ..., result, status, options) computes F for n
 * values. A second operand is either an array of n values (kav_F_n) or one
 * value for all (kav_F_ns). `status` may be null (not written); n = 0 does
 * nothing; `options` may be null (defaults). They return the number of
 * values whose status is not `KAV_OK`. With n > 0, a null x, second
 * operand's array (y, unit, length) or result makes every column form write
 * nothing and return `KAV_NOT_COMPUTED`; no array is ever taken as zeros.
 * Arrays need no particular alignment. `result` may be the very array of
 * either operand (the same address: a column is then computed in place); any
 * other overlap of `result` or `status` with an operand, or of `result` with
 * `status`, is not supported, and the results and statuses are then
 * unspecified (nothing outside the n values of `result` and of `status` is
 * written). The operand arrays, which are only read, may overlap each other
 * in any way. */
/* END contract:conventions */
/* Cost. The tolerant integer functions, the remainder, rounding to a unit,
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
 * threads may call it at once. (kavwumod.dll, in its host, differs here:
 * after many calls, of ceil, floor, snap, int and some roundings, it leaves
 * the x87 status word's precision (inexact) flag set where this library's
 * SSE4.1 forms leave it clear; the results are equal and the flag is masked,
 * but a host that reads the status word may see it.)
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
#define KAVWUMOD_VERSION_MINOR 1
#define KAVWUMOD_VERSION_PATCH 0
#define KAVWUMOD_VERSION "1.1.0"
KAV_API const char *kav_version(void);

/* The bits of the quiet NaN written for a missing or rejected result. */
#define KAV_QUIET_NAN_BITS UINT64_C(0x7FF8000000000000)

/* What a column returns when n > 0 and an array it needs (x, the second
 * operand's array, result) is null: nothing was computed or written. */
#define KAV_NOT_COMPUTED ((size_t)-1)

/* Options of the columns. */
typedef struct kav_options {
    uint64_t missing_bits; /* written for a missing or rejected result */
} kav_options;

/* The defaults: a quiet NaN for a missing result. */
#define KAV_OPTIONS_DEFAULT {KAV_QUIET_NAN_BITS}

/* BEGIN contract:values (catalog/contract/generate.py writes it from catalog/contract) */
/* --- One value ------------------------------------------------------------
 * Each writes *result on every path and returns the status. */

/* kav_abs(x) is `|x|`: the sign bit cleared, every other bit kept
 * (subnormals included).
 *
 * -0.0 gives +0.0. A missing `x` is the only failure. */
KAV_API int32_t kav_abs(double x, double *result);

/* kav_sign(x) is 1.0 for `x > 0`, +0.0 for either zero, -1.0 for `x < 0` (a
 * subnormal is not zero).
 *
 * Never -0.0. A missing `x` is the only failure. */
KAV_API int32_t kav_sign(double x, double *result);

/* kav_sqrt(x) is the square root of `x`, formed with a 64-bit significand
 * and rounded once more to a double, as the module computes it: about one
 * operand in 4,000 (drawn at random) gets the double one unit in the last
 * place beside the correctly rounded square root.
 *
 * -0.0 gives -0.0. A negative `x` (a negative subnormal too) is invalid. */
KAV_API int32_t kav_sqrt(double x, double *result);

/* kav_recip(x) is `1 / x`, formed like the square root: with a 64-bit
 * significand, then rounded once more to a double.
 *
 * Zeros are invalid, and so is every `|x| <= 2^-1024` (a subnormal that
 * small), whose reciprocal exceeds every double. */
KAV_API int32_t kav_recip(double x, double *result);

/* The tolerance of kav_ceil, kav_floor, kav_snap and kav_int. The tolerance
 * is 1.000000000001E-12 (the double with the bits `0x3D719799812DFD69`),
 * absolute, and applied exactly: `x` plus or minus the tolerance is formed
 * with a 64-bit significand, which holds it exactly for every double that
 * can lie within the tolerance of an integer without being one, so each
 * result is what exact arithmetic gives: 1 + 4503 * 2^-52 has the ceiling 1,
 * and the next double, the one nearest 1.000000000001, the ceiling 2. Only
 * doubles below 8192 in magnitude can lie within the tolerance of an integer
 * without being one. */

/* kav_ceil(x) is the ceiling of `x - 1.000000000001E-12`, so that a value
 * just above an integer by representation error gives that integer:
 * 3.0000000000005 gives 3.
 *
 * A zero result is -0.0 for every `x` above -1 + the tolerance and below the
 * tolerance, both zeros included (the ceiling of 0.0 is -0.0), and +0.0 for
 * `x` equal to the tolerance. A missing `x` is the only failure. */
KAV_API int32_t kav_ceil(double x, double *result);

/* kav_floor(x) is the floor of `x + 1.000000000001E-12`, so that a value
 * just below an integer by representation error gives that integer:
 * `0.29 * 100` (28.999999999999996) gives 29, where a floor without
 * tolerance gives 28.
 *
 * Never -0.0: -0.0 gives +0.0. A missing `x` is the only failure. */
KAV_API int32_t kav_floor(double x, double *result);

/* kav_snap(x) is the integer `n` when `|x - n| <= 1.000000000001E-12` (both
 * bounds included), else `x` itself, bit for bit.
 *
 * Never -0.0: -0.0 gives +0.0. A missing `x` is the only failure. */
KAV_API int32_t kav_snap(double x, double *result);

/* kav_int(x) is the integer part of `x` with the tolerance of kav_floor and
 * kav_ceil: the floor of `x + 1.000000000001E-12` for `x > 0`, the ceiling
 * of `x - 1.000000000001E-12` for `x <= 0`, and `x` itself beyond 2^53 in
 * magnitude; so a value within the tolerance of an integer of larger
 * magnitude gets that integer: -2.9999999999995 gives -3.
 *
 * A zero result is -0.0 for `x <= 0` (every `x` above -1 + the tolerance,
 * both zeros included: the integer part of 0.0 is -0.0) and +0.0 for
 * `x > 0`. A missing `x` is the only failure. */
KAV_API int32_t kav_int(double x, double *result);

/* kav_mod(x, y) is the remainder of truncated division,
 * `x - y * trunc(x / y)`, each step with a 64-bit significand and no
 * tolerance: while the quotient is below 2^11 in magnitude it is the exact
 * remainder, zero or of the sign of `x` and smaller than `|y|` in magnitude;
 * beyond that the rounding of the product `y * trunc(x / y)` shows, as it
 * always has in the module: 1E20 and 3 give 0, 6.7E19 and 7 give -4.
 *
 * A zero remainder is +0.0. A zero `y` is invalid. */
KAV_API int32_t kav_mod(double x, double y, double *result);

/* The tolerance of kav_round and kav_round1. With `a = |x|` and the count of
 * units `q = a / unit`, each step with a 64-bit significand, the sign put
 * back at the end:
 *
 * - `x` comes back unchanged when the unit is below about `a * 2^-53` (half
 *   a unit to one unit in the last place of `x`), and when `q` reaches
 *   `2^53`;
 * - a count up to `2^49` rounds up when its fraction reaches
 *   `0.5 - min(q * 1E-12, 1E-6)`: a relative tolerance of 1E-12 of the count
 *   (the double `0x3D719799812DEA11`), at most 1E-6 (`0x3EB0C6F7A0B5ED8D`),
 *   so a count up to 10^6 is forgiven 1E-12 of itself and a larger one 1E-6
 *   of a unit; a count between `2^49` and `2^53` rounds half up on its exact
 *   fraction;
 * - the multiple is built back by the unit's kind: the unit 1 gives the
 *   count; 0.01 divides it by 100; an integral unit above 1 multiplies; a
 *   unit below 1 whose reciprocal lies within 8 to 16 units in the last
 *   place of an integer `m` divides by `m` (every unit up to about 3.55E-15
 *   is taken so, with `m` the integer nearest its reciprocal); any other
 *   unit multiplies. A multiple formed by division snaps to an integer
 *   within 8 to 16 units in the last place of it (from `2^48` up every such
 *   multiple becomes an integer, halves up); one formed by multiplying with
 *   a unit that is no integer snaps to four decimal places within the same
 *   tolerance.
 *
 * So 4362.474999999999, which lies 1E-12 below the half between 4362.47 and
 * 4362.48 (4.4E-10 units of 0.01, within the tolerance 4.4E-7 of the count
 * 436247), rounds to 4362.48 with the unit 0.01, as the decimal 4362.475 it
 * was meant to be does. */

/* kav_round(x, unit) is `x` rounded to a multiple of `unit`, halves away
 * from zero, with a relative tolerance that absorbs the representation error
 * of decimals, so that 2.675 (the double just below it) rounds to 2.68 with
 * the unit 0.01.
 *
 * A negative `x` whose multiple is zero gives -0.0 (-0.004 with the unit
 * 0.01); every other zero result is +0.0, that of -0.0 included. A unit
 * below the smallest normal double, 2^-1022 (zero, negative, subnormal), is
 * invalid, and so is a multiple beyond the largest double (1.7E308 with the
 * unit 1E308). */
KAV_API int32_t kav_round(double x, double unit, double *result);

/* kav_round1(x) is `x` rounded to an integer, halves away from zero, with
 * the tolerance of rounding to a unit: what rounding to the unit 1 gives,
 * bit for bit.
 *
 * A negative `x` that rounds to zero gives -0.0 (-0.3 does); every other
 * zero result is +0.0. A missing `x` is the only failure. */
KAV_API int32_t kav_round1(double x, double *result);

/* kav_decimal_unit(decimals) is the unit of rounding to `decimals` decimals,
 * and 0.0 outside the domain of counts, a unit that every rounding function
 * rejects as invalid: so `kav_round(x, kav_decimal_unit(2), &r)` rounds to
 * two decimals, and a count outside the domain gives `KAV_INVALID_ARGUMENT`.
 * Exact (the same double as reading "1e-2" gives), from a table: it touches
 * no floating-point state.
 *
 * A count of decimals `d` is a whole number (a negative count rounds to
 * tens, hundreds, ...), and its unit is the double nearest `10^-d`, the one
 * that the decimal `1E-d` reads as, for `-308 <= d <= 307`, the counts whose
 * unit is a normal double. Outside that domain there is no such unit. The
 * Python and R packages take the units of their counts from here: every face
 * has this one rule. */
KAV_API double kav_decimal_unit(int32_t decimals);

/* kav_trunc_len(x, length) is `x` as it reads back from a stored form of
 * `length` bytes, for 3 <= `length` <= 8 (a fraction of the length is
 * dropped: 7.5 is 7): the `length` most significant bytes of the double kept
 * and the others zero, so that `x` is truncated toward zero to
 * `52 - 8 * (8 - length)` fraction bits.
 *
 * The sign is kept: -0.0 gives -0.0, and so does a negative `x` whose kept
 * bytes hold nothing but the sign. Every other length is invalid (2.9 and
 * 8.5 are), and so is a missing one: a NaN or infinite length is invalid,
 * not missing. */
KAV_API int32_t kav_trunc_len(double x, double length, double *result);
/* END contract:values */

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
