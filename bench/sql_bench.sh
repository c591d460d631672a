#!/usr/bin/env bash
# The SQL extensions against their engines' own functions, each engine in
# one run, pinned with taskset:
#
#   bench/sql_bench.sh BUILD [CPUS]
#
# BUILD is the build folder (BUILD/sql/ holds the extensions, BUILD/bench/
# the programs: cmake --build BUILD --target bench_sql builds and runs this);
# CPUS the processors to pin to (default 2-7; DuckDB's threads = 1 runs
# there too, its default thread count is its own).
#   DuckDB      bench/sql_duckdb_bench.cpp in each release of KAV_DUCKDB_DIR
#   SQLite      bench/sql_sqlite_bench.cpp on one processor
#   PostgreSQL  bench/sql_postgresql_bench.sql in a private server
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd) cpus=${2:-2-7}
duckdb_dir=${KAV_DUCKDB_DIR:-/opt/kavwumod/duckdb}
echo "processor: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'), pinned to $cpus"
if [ -x "$build/bench/kav_sql_duckdb_bench" ]; then
    for engine in "$duckdb_dir"/*/libduckdb.so; do
        echo
        LD_LIBRARY_PATH=$(dirname "$engine") taskset -c "$cpus" "$build/bench/kav_sql_duckdb_bench" \
            --extension="$build/sql/duckdb/kavwumod.duckdb_extension"
    done
fi
if [ -x "$build/bench/kav_sql_sqlite_bench" ]; then
    echo
    taskset -c "${cpus%%[-,]*}" "$build/bench/kav_sql_sqlite_bench" --extension="$build/sql/sqlite/kavwumod.so"
fi
if [ -f "$build/sql/postgresql/kavwumod.so" ]; then
    echo
    pg_config=${KAV_PG_CONFIG:-$(command -v /usr/lib/postgresql/15/bin/pg_config || command -v pg_config)}
    taskset -c "${cpus%%[-,]*}" bash "$here/../sql/tests/pg_private_server.sh" "$pg_config" "$build/sql/postgresql" \
        psql -X -q -v ON_ERROR_STOP=1 -f "$here/sql_postgresql_bench.sql" 2>&1 | sed -n 's/^psql:[^:]*:[0-9]*: NOTICE:  //p'
fi
