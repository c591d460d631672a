#!/usr/bin/env bash
# The SQLite extension in the sqlite3 program: `.load` by the file's name
# without its suffix (as users load it), then SQL_FILE, its output held to
# EXPECTED_FILE.
#
#   sqlite_cli.sh EXTENSION SQL_FILE EXPECTED_FILE
set -euo pipefail
extension=$1 sql=$2 expected=$3
got=$(sqlite3 -batch -bail :memory: -cmd ".load ${extension%.so}" <"$sql" 2>&1) || {
    echo "$got"
    echo "FAILED: sqlite3 $(sqlite3 -version | cut -d' ' -f1) stopped"
    exit 1
}
if ! diff -u "$expected" <(printf '%s\n' "$got"); then
    echo "FAILED: sqlite3 $(sqlite3 -version | cut -d' ' -f1): the output differs from $expected"
    exit 1
fi
echo "sqlite3 $(sqlite3 -version | cut -d' ' -f1): $(grep -c '^SELECT\|^WITH' "$sql") queries, the output as expected"
