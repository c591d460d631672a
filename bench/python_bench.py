#!/usr/bin/env python3
"""The Python package against numpy and against the C library's column form,
on the same 10^7 doubles, in one run.

    ENV/bin/python bench/python_bench.py [--c-library PATH] [-n N] [--repeat R]

ENV is a virtual environment with the package installed (the README's, or
build/tests/python/venv after `ctest -R python`). The C column forms
(kav_round_ns, kav_floor_n) are called through ctypes on the C library that
CMake builds (default build/api/libkavwumod_api.so): the same sources and
options as the copy inside the package. Each repetition runs every contender
once, in turn; the best time of each is reported, per value. The binding's
cost is the ratio of its time to the C column form's.
"""
import numpy as np

import kavwumod
from mixed_operands import arguments, best_times, column_library, mixed, pointer_to, processor


def main():
    args = arguments(__doc__)
    c = column_library(args.c_library)

    n = args.n
    x = mixed(n)
    r = np.empty(n)
    xp, rp = pointer_to(x), pointer_to(r)
    r.fill(0.0)  # pages of r in place before anything is timed

    contenders = {
        "round": [
            ("kavwumod.round(x, 0.01)", lambda: kavwumod.round(x, 0.01)),
            ("kavwumod.round(x, 0.01, out=r)", lambda: kavwumod.round(x, 0.01, out=r)),
            ("C kav_round_ns(n, x, 0.01, r)", lambda: c.kav_round_ns(n, xp, 0.01, rp, None, None)),
            ("np.round(x, 2)", lambda: np.round(x, 2)),
            ("np.round(x, 2, out=r)", lambda: np.round(x, 2, out=r)),
        ],
        "floor": [
            ("kavwumod.floor(x)", lambda: kavwumod.floor(x)),
            ("kavwumod.floor(x, out=r)", lambda: kavwumod.floor(x, out=r)),
            ("C kav_floor_n(n, x, r)", lambda: c.kav_floor_n(n, xp, rp, None, None)),
            ("np.floor(x)", lambda: np.floor(x)),
            ("np.floor(x, out=r)", lambda: np.floor(x, out=r)),
        ],
    }
    best = best_times(list(contenders.values()), args.repeat)

    print(f"{processor()}, {n:,} doubles, best of {args.repeat}; numpy {np.__version__}, "
          f"C library {kavwumod.library_version()} ({args.c_library})")
    print()
    print("| call | ns per value | vs the C column form |")
    print("|---|---:|---:|")
    for group in contenders.values():
        c_time = next(best[name] for name, _ in group if name.startswith("C "))
        for name, _ in group:
            print(f"| `{name}` | {best[name] / n * 1e9:.2f} | {best[name] / c_time:.2f}x |")


if __name__ == "__main__":
    main()
