#!/usr/bin/env python3
"""The C library's columns against numpy, on the same 10^7 doubles, in
one run.

    /usr/bin/python3 bench/column_bench.py [--c-library PATH] [-n N] [--repeat R]

The columns are called through ctypes on the library CMake builds
(default build/api/libkavwumod_api.so), numpy's functions with out= into the
same result array. The operands are the benchmarks' mixed values
(mixed_operands.py); the square roots take their magnitudes. Each repetition
runs every contender once, in turn; the best time of each is reported, per
value, with its ratio to its numpy partner and the target for that ratio.
"""
import numpy as np

from mixed_operands import arguments, best_times, column_library, column_row, mixed, pointer_to, processor


def main():
    args = arguments(__doc__)
    c = column_library(args.c_library)
    row = column_row(c)

    n = args.n
    x = mixed(n)
    m = np.abs(x)
    r = np.zeros(n)  # its pages in place before anything is timed
    xp, mp, rp = (pointer_to(a) for a in (x, m, r))

    # (function, numpy partner, target ratio or None, the C call, numpy's call)
    pairs = [
        ("floor", "np.floor(x, out=r)", 1.2, lambda: c.kav_floor_n(n, xp, rp, None, None),
         lambda: np.floor(x, out=r)),
        ("ceil", "np.ceil(x, out=r)", 1.2, lambda: c.kav_ceil_n(n, xp, rp, None, None), lambda: np.ceil(x, out=r)),
        ("int", "np.trunc(x, out=r)", 1.2, lambda: c.kav_int_n(n, xp, rp, None, None), lambda: np.trunc(x, out=r)),
        ("mod, divisor 0.1", "np.fmod(x, 0.1, out=r)", 0.05, lambda: c.kav_mod_ns(n, xp, 0.1, rp, None, None),
         lambda: np.fmod(x, 0.1, out=r)),
        ("sqrt", "np.sqrt(|x|, out=r)", 1.5, lambda: c.kav_sqrt_n(n, mp, rp, None, None),
         lambda: np.sqrt(m, out=r)),
        ("round, unit 0.01", "np.round(x, 2, out=r)", 2.0, lambda: c.kav_round_ns(n, xp, 0.01, rp, None, None),
         lambda: np.round(x, 2, out=r)),
    ]
    best = best_times([[(name, ours), (partner, theirs)] for name, partner, _, ours, theirs in pairs], args.repeat)

    print(f"{processor()}, {n:,} doubles, best of {args.repeat}; numpy {np.__version__}, "
          f"C library {c.kav_version().decode()} ({args.c_library}), columns in the row {row}")
    print()
    print("| function | kavwumod ns/value | numpy | numpy ns/value | ratio | target |")
    print("|---|---:|---|---:|---:|---|")
    for name, partner, target, _, _ in pairs:
        ours, theirs = best[name] / n * 1e9, best[partner] / n * 1e9
        ratio = ours / theirs
        verdict = "" if target is None else ("met" if ratio <= target else "missed")
        print(f"| {name} | {ours:.2f} | `{partner}` | {theirs:.2f} | {ratio:.2f} | <= {target}x {verdict} |")


if __name__ == "__main__":
    main()
