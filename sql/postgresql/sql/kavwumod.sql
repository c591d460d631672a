-- The extension as a user meets it: created, listed, the examples of the
-- README beside PostgreSQL's own round, NULL for what is missing or
-- rejected, the functions in an index and a generated column (IMMUTABLE),
-- moved to another schema, updated and dropped. (The case files and random
-- operands run through libpq: kav_sql_postgresql_test.)
CREATE EXTENSION kavwumod;
\df kav_*

-- Every function IMMUTABLE STRICT PARALLEL SAFE, with a comment.
SELECT p.oid::regprocedure AS function, provolatile, proisstrict, proparallel,
       obj_description(p.oid, 'pg_proc') IS NOT NULL AS has_comment
FROM pg_proc p JOIN pg_depend d ON d.objid = p.oid
JOIN pg_extension e ON d.refobjid = e.oid AND e.extname = 'kavwumod'
ORDER BY p.oid::regprocedure::text;

-- The examples: 2.68, 1.01, -0.123, 2.7.
SELECT kav_round(2.675, 0.01) AS a, kav_round(1.005, 0.01) AS b,
       kav_round(-0.12249999999999994, 0.001) AS c, kav_round(2.675, 0.05) AS d;
SELECT kav_round(NULL, 0.01) AS null_x, kav_round(2.675, NULL) AS null_unit;

-- PostgreSQL has no round(double precision, integer): users cast to
-- numeric, which keeps 15 significant digits of a double, so a computed
-- mean of 10,000 x 2.675 (2.674999999999535) rounds down; kav_round takes
-- the double itself, with its tolerance.
SELECT round(2.675::float8, 2);
WITH t AS (SELECT avg(2.675::float8) AS mean FROM generate_series(1, 10000))
SELECT mean, round(mean::numeric, 2) AS numeric_round, kav_round(mean, 0.01), kav_round_decimals(mean, 2) FROM t;

-- Decimals: kav_round_decimals(x, d), d an integer from -308 to 307.
SELECT kav_round_decimals(2.675, 2) AS two, kav_round_decimals(1234.5, -2) AS hundreds,
       kav_round_decimals(2.675, 0) AS none, kav_round_decimals(2.675, 400) AS outside;
-- A fraction is no count of decimals: refused by its type.
SELECT kav_round_decimals(2.675, 2.5);
-- The second argument of kav_round is a unit whatever its type: 2 and 2.0
-- both round to a multiple of 2 (there is no kav_round(x, integer)).
SELECT kav_round(2.675, 2) AS integer_2, kav_round(2.675, 2.0) AS numeric_2, kav_round(2.675, 2::float8) AS float_2;
SELECT kav_round(2.5) AS no_unit, kav_round(-2.5) AS negative;

-- A missing or rejected result is NULL, where PostgreSQL's own functions
-- raise an error.
SELECT kav_sqrt(-1) AS sqrt, kav_mod(7, 0) AS mod, kav_recip(0) AS recip, kav_round(2.675, 0) AS zero_unit,
       kav_round(2.675, -0.01) AS negative_unit, kav_trunc_len(3.14159, 9) AS long,
       kav_round('NaN', 0.01) AS nan, kav_floor('Infinity') AS inf;
SELECT sqrt(-1::float8);
SELECT mod(7, 0);

-- Tolerances and signs of zero.
SELECT kav_floor(2.9999999999999) AS floor, kav_ceil(2.0000000000001) AS ceil, kav_ceil(0) AS ceil_zero,
       kav_int(-0.5) AS int, kav_snap(3.0000000000001) AS snap, kav_sign(-0.0) AS sign,
       kav_abs(-0.0) AS abs, kav_sqrt('-0') AS sqrt_negative_zero;
SELECT kav_mod(-7, 3) AS mod, kav_recip(4) AS recip, kav_trunc_len(3.14159, 4) AS trunc_len;

-- IMMUTABLE: in an index and a generated column.
CREATE TABLE prices (x float8, cents float8 GENERATED ALWAYS AS (kav_round(x, 0.01)) STORED);
CREATE INDEX prices_cents ON prices (kav_round(x, 0.05));
INSERT INTO prices VALUES (2.675), (1.005), (NULL);
SELECT x, cents, kav_round(x, 0.05) AS nickels FROM prices ORDER BY x NULLS LAST;
DROP TABLE prices;

-- Relocatable, and up to date.
CREATE SCHEMA figures;
ALTER EXTENSION kavwumod SET SCHEMA figures;
SELECT figures.kav_round(2.675, 0.01);
ALTER EXTENSION kavwumod UPDATE;
SELECT extname, extversion, extnamespace::regnamespace FROM pg_extension WHERE extname = 'kavwumod';
DROP EXTENSION kavwumod;
DROP SCHEMA figures;
CREATE EXTENSION kavwumod;
DROP EXTENSION kavwumod;
