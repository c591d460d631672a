#!/usr/bin/env python3
"""The package's ufuncs against the C library's columns they call, on
the same 10^7 contiguous doubles with out=, and a call on one Python float
against numpy.floor on one, in one run.

    ENV/bin/python bench/python_bench.py [--c-library PATH] [-n N] [--repeat R]

ENV is a virtual environment with the package installed (the README's, or
build/tests/python/venv after `ctest -R python`). The C columns
(kav_F_n, or kav_F_ns with the second operand given once) are called through
ctypes on the C library that CMake builds (default
build/api/libkavwumod_api.so): the same sources and options as the copy
inside the package. Each repetition runs every pair once, the ufunc and its
C form back to back (which goes first alternates); the best time of each is
reported, per value, and the median of the pairs' ratios. Times are the
calling thread's processor time, so that time the machine gives to other
work does not count (the library computes on the calling thread). The target is 1.1x for columns and 1.5x
of numpy.floor for one float.
"""
import statistics
import time
import timeit

import numpy as np

import kavwumod
from kavwumod import _core
from mixed_operands import arguments, column_form, column_library, column_row, mixed, pointer_to, processor

# The second operand of each two-operand function, by its name; round_decimals'
# d = 2 is the unit 0.01.
SECOND = {"y": 0.1, "unit": 0.01, "length": 4.0, "d": 2}
COLUMN_TARGET, FLOAT_TARGET = 1.1, 1.5


def paired_times(groups, repeat):
    """The best time of each contender, and the ratios of each pair's first
    contender to its second, one per repetition, the two run back to back."""
    best = {name: float("inf") for group in groups for name, _ in group}
    ratios = {group[0][0]: [] for group in groups}
    for repetition in range(repeat):
        for group in groups:
            took = {}
            for name, run in (group if repetition % 2 == 0 else group[::-1]):
                start = time.thread_time()
                run()
                took[name] = time.thread_time() - start
                best[name] = min(best[name], took[name])
            ratios[group[0][0]].append(took[group[0][0]] / took[group[1][0]])
    return best, ratios


def main():
    args = arguments(__doc__)
    c = column_library(args.c_library)
    row = column_row(c)

    n = args.n
    x = mixed(n)
    magnitudes = np.abs(x)  # the square root's operands
    r = np.zeros(n)  # its pages in place before anything is timed
    rp = pointer_to(r)

    groups = []
    for name, c_name, second in _core.functions():
        operand = magnitudes if name == "sqrt" else x
        xp = pointer_to(operand)
        ufunc = getattr(kavwumod, name)
        if second is None:
            form = column_form(c, f"kav_{c_name}_n")
            c_call = (lambda form=form, xp=xp: form(n, xp, rp, None, None))
            ours = (lambda ufunc=ufunc, operand=operand: ufunc(operand, out=r))
        else:
            y = SECOND[second]
            unit = 10.0 ** -y if second == "d" else y
            form = column_form(c, f"kav_{c_name}_ns")
            c_call = (lambda form=form, xp=xp, unit=unit: form(n, xp, unit, rp, None, None))
            ours = (lambda ufunc=ufunc, operand=operand, y=y: ufunc(operand, y, out=r))
        groups.append([(f"kavwumod.{name}", ours), (f"C kav_{c_name}_{'n' if second is None else 'ns'}", c_call)])
    best, ratios = paired_times(groups, args.repeat)

    print(f"{processor()}, {n:,} doubles, best of {args.repeat}; numpy {np.__version__}, "
          f"C library {kavwumod.library_version()} ({args.c_library}), columns in the row {row}")
    print()
    print(f"| ufunc, out= | ns per value | C column form | ns per value | ratio of the best | median ratio "
          f"| within {COLUMN_TARGET}x |")
    print("|---|---:|---|---:|---:|---:|---|")
    for (ours, _), (theirs, _) in groups:
        ratio = statistics.median(ratios[ours])
        print(f"| `{ours}` | {best[ours] / n * 1e9:.2f} | `{theirs}` | {best[theirs] / n * 1e9:.2f} | "
              f"{best[ours] / best[theirs]:.3f} | {ratio:.3f} | {'yes' if ratio <= COLUMN_TARGET else 'no'} |")

    # One Python float: the cost of a call, in turn with numpy's own ufunc.
    calls = 200_000
    one = {"kavwumod.floor(2.5)": lambda: kavwumod.floor(2.5), "np.floor(2.5)": lambda: np.floor(2.5),
           "kavwumod.round_unit(2.675, 0.01)": lambda: kavwumod.round_unit(2.675, 0.01),
           "np.fmod(2.675, 0.01)": lambda: np.fmod(2.675, 0.01),
           "kavwumod.round(2.675, 2)": lambda: kavwumod.round(2.675, 2),
           "np.round(2.675, 2)": lambda: np.round(2.675, 2)}
    best_one = {name: float("inf") for name in one}
    for _ in range(args.repeat):
        for name, call in one.items():
            best_one[name] = min(best_one[name], timeit.timeit(call, number=calls, timer=time.thread_time) / calls)
    print()
    print(f"| one Python float | ns per call | ratio | within {FLOAT_TARGET}x |")
    print("|---|---:|---:|---|")
    for ours, theirs in (("kavwumod.floor(2.5)", "np.floor(2.5)"),
                         ("kavwumod.round_unit(2.675, 0.01)", "np.fmod(2.675, 0.01)"),
                         ("kavwumod.round(2.675, 2)", "np.round(2.675, 2)")):
        ratio = best_one[ours] / best_one[theirs]
        print(f"| `{ours}` against `{theirs}` | {best_one[ours] * 1e9:.0f} vs {best_one[theirs] * 1e9:.0f} | "
              f"{ratio:.2f} | {'yes' if ratio <= FLOAT_TARGET else 'no'} |")


if __name__ == "__main__":
    main()
