-- The PostgreSQL extension's cost per row beside PostgreSQL's own
-- functions, in one run (bench/sql_bench.sh runs it in a private server):
-- a table of 10^6 mixed doubles (decimals with 0 to 4 places in +-10^4,
-- one in 64 any magnitude), and 7 rounds of the queries alternated, each
-- timed whole with parallel workers off; the median of each, less the
-- scan's (sum(x)), divided by the rows is its cost per row.
\set QUIET on
CREATE EXTENSION kavwumod;
SET max_parallel_workers_per_gather = 0;
SELECT setseed(0.20260105);
CREATE TABLE t AS
SELECT CASE WHEN random() < 1.0 / 64 THEN (random() - 0.5) * 10 ^ (random() * 600 - 300)
            ELSE round(((random() * 2 - 1) * 1e4)::numeric, floor(random() * 5)::int)::float8 END AS x
FROM generate_series(1, 1000000);
VACUUM ANALYZE t;
\set QUIET off
DO $$
DECLARE
    queries text[] := ARRAY[
        'SELECT sum(x) FROM t',
        'SELECT sum(round(x::numeric, 2)) FROM t',
        'SELECT sum(kav_round(x, 0.01)) FROM t',
        'SELECT sum(kav_round_decimals(x, 2)) FROM t',
        'SELECT sum(floor(x)) FROM t',
        'SELECT sum(kav_floor(x)) FROM t'];
    rounds int := 7;
    n bigint := (SELECT count(*) FROM t);
    q int;
    times float8[] := '{}';
    started timestamptz;
    v float8;
    median float8;
    scan float8;
BEGIN
    FOR q IN 1 .. array_length(queries, 1) LOOP EXECUTE queries[q] INTO v; END LOOP;  -- warm
    FOR r IN 0 .. rounds - 1 LOOP
        FOR k IN 0 .. array_length(queries, 1) - 1 LOOP
            q := (k + r) % array_length(queries, 1) + 1;
            started := clock_timestamp();
            EXECUTE queries[q] INTO v;
            times := times || ARRAY[q, extract(epoch FROM clock_timestamp() - started)];
        END LOOP;
    END LOOP;
    RAISE NOTICE 'PostgreSQL %, % rows of mixed doubles, median of % rounds alternated',
        current_setting('server_version'), n, rounds;
    FOR q IN 1 .. array_length(queries, 1) LOOP
        SELECT percentile_disc(0.5) WITHIN GROUP (ORDER BY times[2 * i])
        INTO median FROM generate_series(1, array_length(times, 1) / 2) i WHERE times[2 * i - 1] = q;
        IF q = 1 THEN scan := median; END IF;
        RAISE NOTICE '  %  % ms  % ns/row beyond the scan', rpad(queries[q], 46), to_char(median * 1e3, '9990.0'),
            to_char((median - scan) / n * 1e9, '9990.0');
    END LOOP;
END $$;
