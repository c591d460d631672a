#!/usr/bin/env python3
"""The SQLite extension through Python's sqlite3 module.

    sqlite_python.py EXTENSION

Loaded as a Python user loads it (enable_load_extension, load_extension),
each query's operands bound as parameters and its results read as Python
floats: the examples of the README, -0.0 kept, NULL (None) for a missing or
rejected result, a NaN parameter (which SQLite binds as NULL) and the
functions in a view of a schema read with trusted_schema off.
"""
import math
import sqlite3
import struct
import sys


def bits(v):
    return struct.pack("<d", v).hex()


def main():
    extension = sys.argv[1]
    db = sqlite3.connect(":memory:")
    db.enable_load_extension(True)
    db.load_extension(extension)
    db.enable_load_extension(False)
    cases = [
        ("kav_round(?, ?)", (2.675, 0.01), 2.68),
        ("kav_round(?, ?)", (1.005, 0.01), 1.01),
        ("kav_round(?, ?)", (-0.12249999999999994, 0.001), -0.123),
        ("kav_round(?, ?)", (2.675, 0.05), 2.7),
        ("kav_round(?, ?)", (None, 0.01), None),
        ("kav_round(?, ?)", (2.675, None), None),
        ("kav_round(?, ?)", (float("nan"), 0.01), None),
        ("kav_round(?, ?)", (float("inf"), 0.01), None),
        ("kav_round(?, ?)", (2.675, 2), 2.0),
        ("kav_round(?)", (2.5,), 3.0),
        ("kav_round_decimals(?, ?)", (2.675, 2), 2.68),
        ("kav_round_decimals(?, ?)", (2.675, 2.0), 2.68),
        ("kav_round_decimals(?, ?)", (2.675, 2.5), None),
        ("kav_round_decimals(?, ?)", (2.675, 10**15), None),
        ("kav_sqrt(?)", (-1.0,), None),
        ("kav_sqrt(?)", (-0.0,), -0.0),
        ("kav_ceil(?)", (0.0,), -0.0),
        ("kav_floor(?)", (2.9999999999999,), 3.0),
        ("kav_mod(?, ?)", (7, 0), None),
        ("kav_trunc_len(?, ?)", (3.14159, 4), 3.1415882110595703),
        ("kav_floor(?)", ("2.9999999999999",), 3.0),
        ("kav_floor(?)", ("abc",), None),
        ("kav_floor(?)", (b"\x01",), None),
    ]
    failed = 0
    for call, args, want in cases:
        (got,) = db.execute("SELECT " + call, args).fetchone()
        same = got is None if want is None else isinstance(got, float) and bits(got) == bits(want)
        if not same:
            failed += 1
            print("FAILED: %s with %r gave %r, not %r" % (call, args, got, want))
    # -0.0 is kept by the query's result, lost by a REAL column's storage.
    db.execute("CREATE TABLE t(r REAL)")
    db.execute("INSERT INTO t SELECT kav_ceil(0)")
    (stored,) = db.execute("SELECT r FROM t").fetchone()
    (direct,) = db.execute("SELECT kav_ceil(0)").fetchone()
    if math.copysign(1, direct) != -1:
        failed += 1
        print("FAILED: kav_ceil(0) read straight from the query is %r, not -0.0" % direct)
    # A view under trusted_schema off.
    db.execute("CREATE VIEW cents AS SELECT kav_round(r + 2.675, 0.01) AS c FROM t")
    db.execute("PRAGMA trusted_schema = OFF")
    (view,) = db.execute("SELECT c FROM cents").fetchone()
    if view != 2.68:
        failed += 1
        print("FAILED: the view gave %r" % view)
    print("python sqlite3 (SQLite %s): %d examples, -0.0 (stored in a REAL column: %r), a view with "
          "trusted_schema off" % (sqlite3.sqlite_version, len(cases), stored))
    print("%d passed, %d failed" % (len(cases) + 2 - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
