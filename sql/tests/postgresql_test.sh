#!/usr/bin/env bash
# The PostgreSQL extension's tests, in a private server (pg_private_server.sh):
# the regression test (BUILD_DIR's make installcheck: sql/ against
# expected/, through pg_regress), then the agreement run through libpq.
#
#   postgresql_test.sh PG_CONFIG BUILD_DIR AGREEMENT_PROGRAM [AGREEMENT_ARGS...]
set -euo pipefail
if [ "${1:-}" = --in-server ]; then
    build=$2 program=$3
    shift 3
    if ! make --no-print-directory -s -C "$build" installcheck REGRESS_OPTS="--outputdir=$KAV_PG_WORK/regress"; then
        cat "$KAV_PG_WORK/regress/regression.diffs" 2>/dev/null || true
        exit 1
    fi
    exec "$program" --conninfo="host=$PGHOST user=$PGUSER dbname=$PGDATABASE" "$@"
fi
pg_config=$1 build=$2
shift 2
exec bash "$(dirname "$0")/pg_private_server.sh" "$pg_config" "$build" bash "$0" --in-server "$build" "$@"
