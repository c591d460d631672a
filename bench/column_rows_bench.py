#!/usr/bin/env python3
"""The C library's columns in each row of variants (KAV_FORMS), side by side
with numpy, on the same 10^7 doubles, in one run.

    /usr/bin/python3 bench/column_rows_bench.py [--c-library PATH]... [-n N] [--repeat R] [--rows avx512,avx2,baseline]
                                                [--columns TEXT] [--cpu-time]

The library chooses its row of variants once, on its first column call; so
each row gets a copy of the library of its own, loaded with KAV_FORMS set to
the row and pinned by a first short call. A row the processor cannot run is
not taken (the library falls back to the next one): such rows are left out
and named; a row that the library then does not run (kav_column_row: no row
of that name, or the processor lacks it) stops the run. Every copy's columns and numpy's partners run in turn in
each repetition (mixed_operands.best_times); the best time of each counts.
The columns: kav_round_ns with one unit for all (0.01, 0.05, 0.1, 0.25,
0.5, 0.001, 1, 5, 1000, and the decimal clean-up's 0.3 and 2.5) and
kav_round1_n against numpy's round(x, 2) with out=; floor, ceil and int
against numpy's floor, ceil and trunc; the square root of |x| against
numpy's sqrt; the reciprocal against numpy's 1 / x. The operands are the
benchmarks' mixed values. With --c-library given more than once (two
builds, before and after a change), every library's rows are timed in the
same run, the second and later named by their file after the row ("avx2
old.so").
"""
import argparse
import ctypes
import os
import shutil
import tempfile
import time
from pathlib import Path

import numpy as np

from mixed_operands import ROOT, best_times, column_form, column_library, column_row, mixed, pointer_to, processor

UNITS = [0.01, 0.05, 0.1, 0.25, 0.5, 0.001, 1.0, 5.0, 1000.0, 0.3, 2.5]

# What a row needs of the processor, as /proc/cpuinfo names it.
ROW_FLAGS = {"avx512": ["avx512f", "avx512dq", "avx512vl"], "avx2": ["avx2", "fma"], "baseline": []}


def processor_flags():
    for line in Path("/proc/cpuinfo").read_text().splitlines():
        if line.startswith("flags"):
            return set(line.split(":", 1)[1].split())
    return set()


def row_library(path, row, folder, index):
    """A copy of the library at path with its row of variants pinned to `row`."""
    copy = Path(folder) / f"libkavwumod_api_{index}_{row}.so"
    shutil.copyfile(path, copy)
    os.environ["KAV_FORMS"] = row
    c = column_library(str(copy))
    column_form(c, "kav_round1_n")
    one = np.zeros(64)
    c.kav_floor_n(64, pointer_to(one), pointer_to(one), None, None)  # the row is chosen here
    del os.environ["KAV_FORMS"]
    column_row(c, row)  # stops unless the copy runs the row (an earlier build cannot say)
    return c


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--c-library", action="append", default=[],
                        help="the library (default build/api/libkavwumod_api.so); again for more, side by side")
    parser.add_argument("-n", type=int, default=10_000_000, help="doubles per call (default 10^7)")
    parser.add_argument("--repeat", type=int, default=3, help="repetitions; the best counts (default 3)")
    parser.add_argument("--rows", default="avx512,avx2,baseline", help="rows of variants, by name")
    parser.add_argument("--columns", default="", help="only the columns whose name contains this text")
    parser.add_argument("--cpu-time", action="store_true",
                        help="time by this process's processor time instead of the wall clock (a loaded machine)")
    args = parser.parse_args()

    paths = args.c_library or [str(ROOT / "build" / "api" / "libkavwumod_api.so")]
    flags = processor_flags()
    processor_rows = [row for row in args.rows.split(",") if all(f in flags for f in ROW_FLAGS.get(row, []))]
    missing = [row for row in args.rows.split(",") if row not in processor_rows]
    # (the row's name in the table, the library's path, the row)
    rows = [(row if k == 0 else f"{row} {Path(path).name}", path, row)
            for k, path in enumerate(paths) for row in processor_rows]

    load_before = os.getloadavg()
    n = args.n
    x = mixed(n)
    m = np.abs(x)
    r = np.zeros(n)  # its pages in place before anything is timed
    xp, mp, rp = (pointer_to(a) for a in (x, m, r))

    # (column, numpy partner, the call of a row's library c)
    columns = [(f"round, unit {u:g}", "numpy round(x, 2)", lambda c, u=u: c.kav_round_ns(n, xp, u, rp, None, None))
               for u in UNITS]
    columns += [
        ("round, one argument", "numpy round(x, 2)", lambda c: c.kav_round1_n(n, xp, rp, None, None)),
        ("floor", "numpy floor", lambda c: c.kav_floor_n(n, xp, rp, None, None)),
        ("ceil", "numpy ceil", lambda c: c.kav_ceil_n(n, xp, rp, None, None)),
        ("int", "numpy trunc", lambda c: c.kav_int_n(n, xp, rp, None, None)),
        ("sqrt of |x|", "numpy sqrt", lambda c: c.kav_sqrt_n(n, mp, rp, None, None)),
        ("recip", "numpy 1 / x", lambda c: c.kav_recip_n(n, xp, rp, None, None)),
    ]
    columns = [column for column in columns if args.columns in column[0]]
    partners = {
        "numpy round(x, 2)": lambda: np.round(x, 2, out=r),
        "numpy floor": lambda: np.floor(x, out=r),
        "numpy ceil": lambda: np.ceil(x, out=r),
        "numpy trunc": lambda: np.trunc(x, out=r),
        "numpy sqrt": lambda: np.sqrt(m, out=r),
        "numpy 1 / x": lambda: np.divide(1.0, x, out=r),
    }
    with tempfile.TemporaryDirectory() as folder:
        libraries = {name: row_library(path, row, folder, k) for k, (name, path, row) in enumerate(rows)}
        rows = [name for name, _, _ in rows]
        # One group per column: numpy's partner and the column in every row.
        groups = [[(partner, partners[partner])] + [(f"{name} [{row}]", lambda c=libraries[row], call=call: call(c))
                                                    for row in rows] for name, partner, call in columns]
        best = best_times(groups, args.repeat, time.process_time if args.cpu_time else time.perf_counter)

    per_value = lambda name: best[name] / n * 1e9  # noqa: E731
    load = os.getloadavg()
    clock = "processor time" if args.cpu_time else "wall clock"
    print(f"{processor()}, {n:,} doubles, best of {args.repeat} ({clock}); numpy {np.__version__} ({', '.join(paths)}); "
          f"load average {load_before[0]:.2f} {load_before[1]:.2f} {load_before[2]:.2f} before, "
          f"{load[0]:.2f} {load[1]:.2f} {load[2]:.2f} after")
    if missing:
        print(f"rows the processor cannot run, left out: {', '.join(missing)}")
    print()
    print("| column | numpy partner | numpy ns | " + " | ".join(f"{row} ns | {row} / numpy" for row in rows) + " |")
    print("|---|---|---:|" + "---:|---:|" * len(rows))
    for name, partner, _ in columns:
        base = per_value(partner)
        cells = " | ".join(f"{per_value(f'{name} [{row}]'):.2f} | {per_value(f'{name} [{row}]') / base:.2f}"
                           for row in rows)
        print(f"| {name} | {partner} | {base:.2f} | {cells} |")


if __name__ == "__main__":
    main()
