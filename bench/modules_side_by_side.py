#!/usr/bin/python3
"""Two builds of the native library side by side: every function of the
host's table, per call, in each model, as kav_bench times it, in alternated
repetitions, reported as the median of the per-repetition ratios (after /
before) with their spread.

    bench/modules_side_by_side.py --before=OLD_BUILD --after=NEW_BUILD [--repeat=R] [--kav-bench=PATH]

OLD_BUILD and NEW_BUILD are build folders (their module/libkavwumod.so,
the x87 model, and module/libkavwumod_soft.so). Each repetition runs
kav_bench once per model with both builds loaded (--x87=one --before=the
other), the builds' places swapped every other repetition, so that neither
always runs first. Pin it to one processor (taskset -c N) on a shared
machine; kav_bench runs under the same pinning.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
MODELS = {"x87": "libkavwumod.so", "soft": "libkavwumod_soft.so"}


def run(kav_bench, first, second):
    """ns per call of every function of `first` and `second`, by name."""
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        subprocess.run([kav_bench, f"--x87={first}", "--soft=", f"--before={second}", f"--benchmark_out={out.name}",
                        "--benchmark_out_format=json", "--benchmark_min_time=0.1"],
                       check=True, stdout=subprocess.DEVNULL)
        report = json.load(open(out.name))
    times = {}
    for b in report["benchmarks"]:
        group, library, name = (b["name"].split("/") + ["", ""])[:3]
        if library in ("x87", "before"):
            times[(f"{group}/{name}", library)] = b["real_time"] * 1000 / 4096  # us per batch of 4096 -> ns per call
    return times


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--before", required=True, help="the earlier build folder")
    parser.add_argument("--after", required=True, help="the later build folder")
    parser.add_argument("--repeat", type=int, default=9)
    parser.add_argument("--kav-bench", default=str(ROOT / "build" / "bench" / "kav_bench"))
    args = parser.parse_args()
    if os.environ.get("KAV_FORMS"):
        sys.exit("modules_side_by_side.py: KAV_FORMS in the environment forces nothing here (the native library's "
                 "row is its build option)")
    print(f"before {args.before}, after {args.after}; {args.repeat} alternated repetitions; "
          "median of the per-repetition ratios\n")
    print("| model | function | before ns/call | after ns/call | after / before (median) | lowest | highest |")
    print("|---|---|---:|---:|---:|---:|---:|")
    worst = (0, "")
    for model, library in MODELS.items():
        before, after = Path(args.before) / "module" / library, Path(args.after) / "module" / library
        ratios, b_ns, a_ns = {}, {}, {}
        for rep in range(args.repeat):
            swapped = rep % 2 == 1
            times = run(args.kav_bench, *( (before, after) if swapped else (after, before) ))
            for (name, slot), ns in times.items():
                is_after = (slot == "x87") != swapped
                (a_ns if is_after else b_ns).setdefault(name, []).append(ns)
            for name in {n for n, _ in times}:
                ratios.setdefault(name, []).append(a_ns[name][-1] / b_ns[name][-1])
        for name, r in ratios.items():
            m = statistics.median(r)
            print(f"| {model} | {name} | {statistics.median(b_ns[name]):.2f} | {statistics.median(a_ns[name]):.2f} | "
                  f"{m:.3f} | {min(r):.3f} | {max(r):.3f} |")
            worst = max(worst, (m, f"{model} {name}"))
    print(f"\nhighest median ratio: {worst[0]:.3f} ({worst[1]})")


if __name__ == "__main__":
    main()
