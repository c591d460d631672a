"""The benchmarks' mixed operands in numpy, and the processor's name."""
import platform
from pathlib import Path

import numpy as np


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
