-- The SQLite extension in the sqlite3 program (sqlite_cli.sh loads it and
-- compares the output with sqlite_cli.expected): the examples of the README
-- beside SQLite's own round, NULL for what is missing or rejected, the
-- operands SQLite gives a function.
.mode list
.headers on
SELECT kav_round(2.675, 0.01) AS a, kav_round(1.005, 0.01) AS b, kav_round(-0.12249999999999994, 0.001) AS c,
       kav_round(2.675, 0.05) AS d;
SELECT kav_round(NULL, 0.01) IS NULL AS null_x, kav_round(2.675, NULL) IS NULL AS null_unit;
-- SQLite's round gets the literal 2.675 but not the computed mean of
-- 10,000 x 2.675, nor -0.12249999999999994 to 3 decimals.
WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < 10000)
SELECT round(2.675, 2) AS round_literal, round(avg(2.675), 2) AS round_mean, kav_round(avg(2.675), 0.01) AS kav_mean,
       round(-0.12249999999999994, 3) AS round_c, kav_round(-0.12249999999999994, 0.001) AS kav_c FROM s;
-- Decimals: kav_round_decimals(x, d), d a whole number (an INTEGER, a
-- whole REAL, a text that reads as one) from -308 to 307, else NULL.
SELECT kav_round_decimals(2.675, 2) AS two, kav_round_decimals(2.675, 2.0) AS two_real,
       kav_round_decimals(2.675, '2') AS two_text, kav_round_decimals(1234.5, -2) AS hundreds,
       kav_round_decimals(2.675, 2.5) IS NULL AS fraction, kav_round_decimals(2.675, 400) IS NULL AS outside,
       kav_round_decimals(2.675, 1e12) IS NULL AS huge;
-- kav_round(x, 2) rounds to a multiple of 2, as kav_round(x, 2.0) does.
SELECT kav_round(2.675, 2) AS integer_2, kav_round(2.675, 2.0) AS real_2, kav_round(2.5) AS no_unit;
-- A missing or rejected result is NULL (SQLite's own sqrt(-1) is NULL too).
SELECT kav_sqrt(-1) IS NULL AS sqrt, kav_mod(7, 0) IS NULL AS mod, kav_recip(0) IS NULL AS recip,
       kav_round(2.675, 0) IS NULL AS zero_unit, kav_trunc_len(3.14159, 9) IS NULL AS long,
       kav_round(9e999, 0.01) IS NULL AS infinity, kav_round('abc', 0.01) IS NULL AS text,
       kav_round(x'01', 0.01) IS NULL AS blob;
-- Operands: an INTEGER as a REAL, a text that reads as a number.
SELECT kav_floor(3) AS integer, typeof(kav_floor(3)) AS type, kav_round('2.675', '0.01') AS text;
-- Tolerances, and the sign of zero (-0.0 prints as 0.0; atan2 shows it).
SELECT kav_floor(2.9999999999999) AS floor, kav_ceil(2.0000000000001) AS ceil,
       atan2(kav_ceil(0), -1) < 0 AS ceil_zero_negative, kav_mod(-7, 3) AS mod, kav_trunc_len(3.14159, 4) AS trunc_len;
-- The functions by pragma function_list: deterministic and innocuous
-- (SQLITE_DETERMINISTIC 0x800, SQLITE_INNOCUOUS 0x200000).
SELECT name, narg, (flags & 0x800) != 0 AS deterministic, (flags & 0x200000) != 0 AS innocuous
FROM pragma_function_list WHERE name LIKE 'kav\_%' ESCAPE '\' ORDER BY name, narg;
