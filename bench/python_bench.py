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
import argparse
import ctypes
import time
from pathlib import Path

import numpy as np

import kavwumod
from mixed_operands import mixed, processor

ROOT = Path(__file__).resolve().parent.parent


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--c-library", default=str(ROOT / "build" / "api" / "libkavwumod_api.so"))
    parser.add_argument("-n", type=int, default=10_000_000, help="doubles per call (default 10^7)")
    parser.add_argument("--repeat", type=int, default=5, help="repetitions; the best counts (default 5)")
    args = parser.parse_args()

    c = ctypes.CDLL(args.c_library)
    pointer = ctypes.POINTER(ctypes.c_double)
    c.kav_floor_n.argtypes = [ctypes.c_size_t, pointer, pointer, ctypes.c_void_p, ctypes.c_void_p]
    c.kav_round_ns.argtypes = [ctypes.c_size_t, pointer, ctypes.c_double, pointer, ctypes.c_void_p,
                               ctypes.c_void_p]
    c.kav_floor_n.restype = c.kav_round_ns.restype = ctypes.c_size_t

    n = args.n
    x = mixed(n)
    r = np.empty(n)
    xp, rp = x.ctypes.data_as(pointer), r.ctypes.data_as(pointer)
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
    best = {name: float("inf") for group in contenders.values() for name, _ in group}
    # Each repetition starts the group at another contender: a call that
    # allocates its result leaves the next one paying for the pages and the
    # caches, which a fixed order would pin on the same contender every time.
    for repetition in range(args.repeat):
        for group in contenders.values():
            k = repetition % len(group)
            for name, run in group[k:] + group[:k]:
                start = time.perf_counter()
                run()
                best[name] = min(best[name], time.perf_counter() - start)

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
