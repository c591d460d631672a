#!/usr/bin/env python3
"""Rounding columns for each unit against numpy's round(x, 2) with out=, on
the same 10^7 doubles, in one run.

    /usr/bin/python3 bench/round_units_bench.py [--c-library PATH] [--before PATH] [-n N] [--repeat R] [--cpu-time]

kav_round_ns (one unit for all) for each of 0.01, 0.05, 0.1, 0.25, 0.5,
0.001, 1, 5, 1000 and the decimal clean-up's 0.3 and 2.5; kav_round1_n;
kav_round_n with a unit per value (the common units in turn, then the
clean-up's 0.3, 2.5 and 0.07 in turn); and floor,
ceil and int against numpy's floor, ceil and trunc. The operands are the
benchmarks' mixed values (mixed_operands.py); each repetition runs every
contender once, the best time of each counts. With --before PATH (another
build of the C library, e.g. main's) every rounding column of that library
runs in the same repetitions too, as "before: ...". --cpu-time times by
this process's processor time instead of the wall clock (a loaded machine).
"""
import ctypes
import sys
import time

import numpy as np

from mixed_operands import arguments, best_times, column_library, column_row, mixed, pointer_to, processor

UNITS = [0.01, 0.05, 0.1, 0.25, 0.5, 0.001, 1.0, 5.0, 1000.0, 0.3, 2.5]


def rounding_library(path):
    c = column_library(path)
    c.kav_round_ns.argtypes = [ctypes.c_size_t, ctypes.c_void_p, ctypes.c_double, ctypes.c_void_p, ctypes.c_void_p,
                               ctypes.c_void_p]
    return c


def main():
    before = None
    if "--before" in sys.argv:
        at = sys.argv.index("--before")
        before = sys.argv[at + 1]
        del sys.argv[at:at + 2]
    cpu_time = "--cpu-time" in sys.argv
    if cpu_time:
        sys.argv.remove("--cpu-time")
    args = arguments(__doc__)
    c = rounding_library(args.c_library)
    row = column_row(c)
    n = args.n
    x = mixed(n)
    r = np.zeros(n)
    units = np.resize(np.array(UNITS[:9]), n)
    clean_up_units = np.resize(np.array([0.3, 2.5, 0.07]), n)
    xp, rp, up, cp = (pointer_to(a) for a in (x, r, units, clean_up_units))

    def rounding(c, prefix=""):
        columns = [(f"{prefix}round, unit {u:g}", lambda u=u: c.kav_round_ns(n, xp, u, rp, None, None)) for u in UNITS]
        return columns + [
            (f"{prefix}round, one argument", lambda: c.kav_round1_n(n, xp, rp, None, None)),
            (f"{prefix}round, unit per value", lambda: c.kav_round_n(n, xp, up, rp, None, None)),
            (f"{prefix}round, unit per value (0.3, 2.5, 0.07)", lambda: c.kav_round_n(n, xp, cp, rp, None, None)),
        ]

    contenders = [("numpy round(x, 2)", lambda: np.round(x, 2, out=r))] + rounding(c)
    if before is not None:
        earlier = rounding_library(before)
        column_row(earlier)
        contenders += rounding(earlier, "before: ")
    contenders += [
        ("floor", lambda: c.kav_floor_n(n, xp, rp, None, None)),
        ("numpy floor", lambda: np.floor(x, out=r)),
        ("ceil", lambda: c.kav_ceil_n(n, xp, rp, None, None)),
        ("numpy ceil", lambda: np.ceil(x, out=r)),
        ("int", lambda: c.kav_int_n(n, xp, rp, None, None)),
        ("numpy trunc", lambda: np.trunc(x, out=r)),
    ]
    best = best_times([contenders], args.repeat, time.process_time if cpu_time else time.perf_counter)
    base = best["numpy round(x, 2)"] / n * 1e9
    clock = "processor time" if cpu_time else "wall clock"
    print(f"{processor()}, {n:,} doubles, best of {args.repeat} ({clock}); numpy {np.__version__} ({args.c_library}), "
          f"columns in the row {row}")
    print()
    print("| column | ns/value | / numpy round(x, 2) |")
    print("|---|---:|---:|")
    for name, _ in contenders:
        ns = best[name] / n * 1e9
        print(f"| {name} | {ns:.2f} | {ns / base:.2f} |")


if __name__ == "__main__":
    main()
