// One line on each SQL function, the text of PostgreSQL's COMMENT ON
// FUNCTION and of the function lists in sql/README.md, in one place: each
// is found by its catalog name (catalog/functions.h) as
// KAV_SQL_DESCRIBE_<name>, so that a row added to the catalog without a line
// here fails to compile. Once the catalog carries its own one-line
// descriptions, this file gives way to them (sql/functions.h reads the text
// through KAV_SQL_DESCRIBE alone).
//
// Every line holds for every engine: a missing or rejected result is NULL.
#pragma once

#define KAV_SQL_DESCRIBE(name) KAV_SQL_DESCRIBE_##name

#define KAV_SQL_DESCRIBE_abs "absolute value; -0 gives +0"
#define KAV_SQL_DESCRIBE_ceil \
    "tolerant ceiling: the ceiling of x - 1.000000000001E-12 (so 2.0000000000001 gives 2, and 0 gives -0)"
#define KAV_SQL_DESCRIBE_floor \
    "tolerant floor: the floor of x + 1.000000000001E-12 (so 2.9999999999999 gives 3, never -0)"
#define KAV_SQL_DESCRIBE_snap "the integer n when x lies within 1.000000000001E-12 of it, else x unchanged"
#define KAV_SQL_DESCRIBE_int "integer part: tolerant floor for x > 0, tolerant ceiling for x <= 0"
#define KAV_SQL_DESCRIBE_mod \
    "remainder of truncated division, x - y * trunc(x / y), with the sign of x; NULL for y = 0"
#define KAV_SQL_DESCRIBE_recip "1 / x; NULL for x = 0"
#define KAV_SQL_DESCRIBE_round                                                                          \
    "x rounded to a multiple of unit, halves away from zero, with a relative tolerance "                \
    "(kav_round(2.675, 0.01) is 2.68, kav_round(2.675, 0.05) is 2.7); NULL for a unit below the smallest " \
    "normal double, zero and negative units included"
#define KAV_SQL_DESCRIBE_round1 "x rounded to an integer, halves away from zero, with a tolerance (2.5 gives 3)"
#define KAV_SQL_DESCRIBE_round_decimals                                                                \
    "x rounded to d decimals, as kav_round(x, 10^-d): d a whole number from -308 to 307 (negative d " \
    "rounds to tens, hundreds, ...), NULL outside"
#define KAV_SQL_DESCRIBE_sign "1 for x > 0, 0 for either zero, -1 for x < 0"
#define KAV_SQL_DESCRIBE_sqrt "square root; -0 gives -0; NULL for x < 0"
#define KAV_SQL_DESCRIBE_trunc_len                                                                 \
    "x as it reads back from a stored form of length bytes (3 to 8, truncated to a whole number): " \
    "the length most significant bytes of the double kept; NULL for any other length"
