"""The benchmarks' mixed operands in numpy, the processor's name, and what
the Python benchmarks share: their options, the C library through ctypes,
and the timing of contenders in turn."""
import argparse
import ctypes
import platform
import time
from pathlib import Path

import numpy as np

ROOT = Path(__file__).resolve().parent.parent


def mixed(n, seed=20261214):
    """The benchmark's mixed operands: both signs; log-uniform over 1E-3 ..
    1E6; within 1E-13 of integers and of halves; exact integers; decimals
    with two or three places; a few from 1E9 to 1E17. Nothing missing."""
    rng = np.random.default_rng(seed)
    log_uniform = lambda lo, hi: 10.0 ** rng.uniform(lo, hi, n)  # noqa: E731
    near = lambda offset: np.floor(log_uniform(0, 4)) + offset + rng.uniform(-1e-13, 1e-13, n)  # noqa: E731
    places = rng.choice([100.0, 1000.0], n)
    decimals = np.maximum(np.floor(log_uniform(0, 6) * places) / places, 1 / places)
    sorts = [log_uniform(-3, 6), near(0.0), near(0.5), np.floor(log_uniform(0, 6)), decimals, log_uniform(9, 17)]
    weights = np.array([6, 2, 1, 2, 4, 1]) / 16
    values = np.choose(rng.choice(len(sorts), n, p=weights), sorts)
    return np.where(rng.random(n) < 0.5, -values, values)


def processor():
    for line in Path("/proc/cpuinfo").read_text().splitlines():
        if line.startswith("model name"):
            return line.split(":", 1)[1].strip()
    return platform.processor() or platform.machine()


def arguments(doc):
    """The benchmarks' options, described by the first paragraph of doc."""
    parser = argparse.ArgumentParser(description=doc.split("\n\n")[0])
    parser.add_argument("--c-library", default=str(ROOT / "build" / "api" / "libkavwumod_api.so"))
    parser.add_argument("-n", type=int, default=10_000_000, help="doubles per call (default 10^7)")
    parser.add_argument("--repeat", type=int, default=5, help="repetitions; the best counts (default 5)")
    return parser.parse_args()


def column_library(path):
    """The C library at path, with the columns the benchmarks call
    declared for ctypes (column_form declares any other)."""
    c = ctypes.CDLL(path)
    for name in ("kav_floor_n", "kav_ceil_n", "kav_int_n", "kav_sqrt_n", "kav_mod_ns", "kav_round_ns"):
        column_form(c, name)
    c.kav_version.restype = ctypes.c_char_p
    return c


def column_row(c, forced=None):
    """The row of columns in force in the library c (kav_column_row;
    None for an earlier build without it, which cannot say). forced is the
    row KAV_FORMS names (the environment's when None): a benchmark stops
    when the library runs another row (no row has that name, or the
    processor lacks it), rather than time the wrong row without a word."""
    import os
    forced = os.environ.get("KAV_FORMS", "") if forced is None else forced
    try:
        f = c.kav_column_row
    except AttributeError:
        return None
    f.restype = ctypes.c_char_p
    f.argtypes = []
    row = f().decode()
    if forced and row != forced:
        raise SystemExit(f"KAV_FORMS={forced}, but the columns run the row {row} "
                         "(no row has that name, or the processor lacks it)")
    return row


def column_form(c, name):
    """The column form `name` of the library c, declared for ctypes: one
    operand (kav_F_n), or an operand and one value for all (kav_F_ns)."""
    f = getattr(c, name)
    pointer = ctypes.POINTER(ctypes.c_double)
    second = [ctypes.c_double] if name.endswith("_ns") else []
    f.argtypes = [ctypes.c_size_t, pointer] + second + [pointer, ctypes.c_void_p, ctypes.c_void_p]
    f.restype = ctypes.c_size_t
    return f


def pointer_to(array):
    return array.ctypes.data_as(ctypes.POINTER(ctypes.c_double))


def best_times(groups, repeat, clock=time.perf_counter):
    """The best time in seconds of each contender, by name. groups is a list
    of groups of (name, call); each repetition runs every group in turn,
    starting it at another contender: a call that allocates its result
    leaves the next one paying for the pages and the caches, which a fixed
    order would pin on the same contender every time. clock: wall time, or
    time.process_time for the processor time of this process only (on a
    loaded machine, the time the calls were not running is left out)."""
    best = {name: float("inf") for group in groups for name, _ in group}
    for repetition in range(repeat):
        for group in groups:
            k = repetition % len(group)
            for name, run in group[k:] + group[:k]:
                start = clock()
                run()
                best[name] = min(best[name], clock() - start)
    return best
