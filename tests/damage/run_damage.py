#!/usr/bin/python3
"""Runs damaged copies of kavwumod.dll through kavhost and counts the outcomes.

  run_damage.py --kavhost=PATH --dll=PATH [--sample=N] [--seed=S] [--jobs=N]
                [--classes=truncate,header,...] [--keep=DIR] [--log=FILE]
                [--legacy [--legacy-driver=PATH]] [--functions=PATH]
  run_damage.py --kavhost=PATH --dll=PATH --checksum-preserving=N [--seed=S]
                [--calls=C] [--jobs=N] [--kav-diff=PATH] [--log=FILE] ...

Every damaged file (pe_damage.py: each class, as damaged and with its
CheckSum recomputed) gets the same short list of calls on standard input
(CALLS), and its outcome is one of:

  refused          kavhost refused the file at load, naming the field (exit 3)
  module fault     kavhost reported a fault of module code (exit 4)
  undamaged        every result as from the undamaged file (exit 0)
  results differ   loaded and ran, some results differ: only allowed for a
                   file whose CheckSum matches (a valid image), counted apart
                   and split by the part of the file that was damaged

Anything else is a failure: a hang, kavhost killed by a signal, a file with
a mismatching CheckSum that loaded, a non-zero exit without a message, a
result line missing without a message, exit 5. With failures the script
exits 1 (and --keep keeps the files).

--sample=N takes N damaged files of each class (both variants of each),
drawn with --seed; without it every file is run (about 13,000; some 20
minutes on two cores). --legacy runs an older kavhost that knows none of
the newer options, reads its outcomes as they were, and with
--legacy-driver also runs that build's driver directly on each file whose
outcome was not clean, to see how the driver itself ends (the signal that
killed it).

--checksum-preserving=N runs instead the sweep of checksum_sweep.py: N
files each with one damage that the CheckSum cannot see (a zero word set to
FFFF, two adjacent words swapped), each through kavhost --verify and
--calls seeded calls of kav_diff, to find a damaged module that --verify
lets through; see that file and tests/damage/README.md.

--functions names kav_function_list, which prints the description of the
functions (names, slots, calling forms); by default the one of the build
that kavhost is in (BUILD/tests/api/kav_function_list for BUILD/host/kavhost).
CALLS must call every function of the host's table.
"""

import argparse
import collections
import concurrent.futures
import csv
import json
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pe_damage  # noqa: E402

CALLS = """abs -2.5
ceil 2.9999999999995
floor -2.5
snap 8192.000000000002
int -2.7
mod 6.7E19 7
mod 7 -3
recip 3
recip -0.0
round 2.675 0.01
round -0.3
round 1 0
sign -3
sqrt 2
sqrt -1
trunc_len 3.14159 4
int nan
ceil 1e300
"""

GOOD = ["refused", "module fault", "undamaged", "results differ"]


def host_functions(program):
    """The functions of the host's table by name, from the description:
    {name: (slot, calling form)}."""
    text = subprocess.run([program], check=True, capture_output=True, text=True).stdout
    return {row["name"]: (int(row["slot"]), row["form"])
            for row in csv.DictReader(text.splitlines(), delimiter="\t") if row["host"] == "yes"}


def check_calls(functions):
    """None when CALLS calls every function of the host's table and no
    other; else what is wrong."""
    called = {line.split()[0] for line in CALLS.splitlines()}
    if called != set(functions):
        return "CALLS leaves out %s and calls unknown %s" % (sorted(set(functions) - called),
                                                            sorted(called - set(functions)))
    return None


def wire_calls(functions):
    """CALLS as the drivers' call requests."""
    lines = []
    for text in CALLS.splitlines():
        name, *args = text.split()
        bits = [struct.unpack("<Q", struct.pack("<d", float(a)))[0] for a in args] + [0, 0]
        slot, form = functions[name]
        unreadable = 1 if len(args) == 1 and form == "Block" else 0
        lines.append("call %d %016X %016X %d 00 1372 %d" % (slot, bits[0], bits[1], len(args), unreadable))
    return "identity\n" + "\n".join(lines) + "\n"


def result_lines(stdout):
    """Result lines by the call they answer ("sqrt(2)")."""
    out = {}
    for line in stdout.splitlines():
        call, sep, _ = line.partition(" = ")
        if sep:
            out[call] = line
    return out


class Runner:
    def __init__(self, args, reference, functions):
        self.args = args
        self.reference = reference
        self.functions = functions

    def kavhost(self, path):
        cmd = [self.args.kavhost, "--quiet", "--dll=" + path]
        if not self.args.legacy:
            cmd.append("--timeout=%g" % self.args.reply_timeout)
        return run_group(cmd, CALLS, self.args.hang_seconds)

    def legacy_driver(self, path):
        """How the driver itself ends on the file (signal name or exit status)."""
        cmd = [self.args.qemu, self.args.legacy_driver, "--module=" + path]
        code, _, _ = run_group(cmd, wire_calls(self.functions), self.args.hang_seconds)
        if code is None:
            return "hang"
        if code < 0:
            return signal_name(-code)
        return "exit %d" % code


    def classify(self, path, data):
        """(outcome, detail): outcome in GOOD or a failure."""
        valid = pe_damage.checksum_matches(data)
        code, out, err = self.kavhost(path)
        if code is None:
            return "FAIL: hang", "no end within %g s" % self.args.hang_seconds
        if code < 0:
            return "FAIL: kavhost killed by " + signal_name(-code), err.strip()[-200:]
        got = result_lines(out)
        differ = [call for call, line in got.items() if self.reference.get(call) != line]
        missing = [call for call in self.reference if call not in got]
        if self.args.legacy:
            return legacy_outcome(code, out, err, differ, missing)
        if code == 3:
            return ("refused", first_message(err)) if "cannot load the module: " in err else \
                ("FAIL: exit 3 without a refusal", err[-200:])
        if not valid:
            return "FAIL: loaded with a mismatching CheckSum", "exit %d: %s" % (code, first_message(err))
        if code == 4:
            if "module fault" not in err and "the module failed while starting" not in err:
                return "FAIL: exit 4 without a fault message", err[-200:]
            if differ:
                return "results differ", "%d differ, and a fault: %s" % (len(differ), first_message(err))
            return "module fault", fault_kind(err)
        if code == 0:
            if missing:
                return "FAIL: results missing without a message", ", ".join(missing)
            if differ:
                return "results differ", ", ".join(differ)
            return "undamaged", ""
        return "FAIL: exit %d" % code, first_message(err)


def run_group(cmd, stdin, seconds):
    """Runs `cmd` in a process group of its own; (exit code, stdout, stderr),
    the code None when it did not end within `seconds` (then the whole group,
    drivers included, is killed)."""
    proc = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            errors="replace", start_new_session=True)
    try:
        out, err = proc.communicate(stdin, timeout=seconds)
        return proc.returncode, out, err
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        out, err = proc.communicate()
        return None, out, err


def legacy_outcome(code, out, err, differ, missing):
    """An older kavhost: no timeout, faults printed as results, exit 0 or 1."""
    if code != 0 and "(no identity: )" in err:
        return "FAIL: driver died at load, exit 1", first_message(err)
    if code != 0 and "cannot load the module" in err:
        return "refused", first_message(err)
    faulted = "fault:" in out or "unknown status" in out
    if code == 0 and faulted:
        return "FAIL: fault printed as a result, exit 0", "driver: no reply" if "no reply" in out else "fault"
    if code == 0 and differ:
        return "FAIL: loaded, results silently differ", ", ".join(differ)
    if code == 0 and missing:
        return "FAIL: results missing, exit 0", ", ".join(missing)
    if code == 0:
        return "undamaged", ""
    return "FAIL: exit %d" % code, first_message(err)


def first_message(err):
    lines = [l for l in err.splitlines() if l.startswith("kavhost: ")]
    return lines[0][len("kavhost: "):] if lines else err.strip()[:200]


def fault_kind(err):
    for kind in ("SIGSEGV", "SIGBUS", "SIGILL", "SIGFPE", "SIGTRAP"):
        if kind in err:
            return kind
    if "no reply within" in err or "did not start within" in err:
        return "timeout"
    if "the module failed while starting" in err:
        return "bad start"
    if "exception" in err:
        return "x87 exception"
    if "ended without a reply" in err:
        return "driver ended"
    return "other"


def signal_name(number):
    try:
        return signal.Signals(number).name
    except ValueError:
        return "signal %d" % number


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--kavhost", required=True)
    p.add_argument("--dll", required=True)
    p.add_argument("--classes", default=",".join(pe_damage.CLASSES))
    p.add_argument("--sample", type=int, default=0, help="damaged files per class (0: all)")
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--jobs", type=int, default=2)
    p.add_argument("--reply-timeout", type=float, default=5.0, help="kavhost --timeout")
    p.add_argument("--hang-seconds", type=float, default=240.0, help="a kavhost run longer than this hangs")
    p.add_argument("--keep", help="copy the files of failures into this folder")
    p.add_argument("--log", help="write every outcome as a JSON line to this file")
    p.add_argument("--legacy", action="store_true", help="an older kavhost (no --timeout)")
    p.add_argument("--legacy-driver", help="also run this kavdrive32 directly on each file")
    p.add_argument("--qemu", default="qemu-i386")
    p.add_argument("--functions", help="kav_function_list (default: the one of kavhost's build)")
    sweep = p.add_argument_group("the damage the CheckSum cannot see (checksum_sweep.py)")
    sweep.add_argument("--checksum-preserving", type=int, metavar="N",
                       help="instead of the classes: N files with one zero word set to FFFF or two adjacent words "
                            "swapped, each through --verify and the seeded calls")
    sweep.add_argument("--calls", type=int, default=100000, help="seeded calls per file (kav_diff --calls)")
    sweep.add_argument("--kav-diff", help="kav_diff (default: the one of kavhost's build)")
    sweep.add_argument("--verify-faults", type=int, default=1,
                       help="kavhost --max-faults for --verify (one fault already fails it)")
    sweep.add_argument("--resume", metavar="LOG", help="take the outcomes of the files in this --log of an earlier "
                                                      "run of the same sweep, and run the rest")
    sweep.add_argument("--unmapped-verify-every", type=int, default=5,
                       help="one in this many files damaged where the loader maps nothing goes through --verify")
    sweep.add_argument("--unmapped-calls-every", type=int, default=10,
                       help="and one in this many of those through the seeded calls")
    sweep.add_argument("--progress", type=int, default=0, help="a line on standard error every N files")
    args = p.parse_args()

    build = os.path.dirname(os.path.dirname(os.path.abspath(args.kavhost)))
    if args.checksum_preserving is not None:
        import checksum_sweep
        return checksum_sweep.main(args, args.kav_diff or os.path.join(build, "tests", "differential", "kav_diff"))

    program = args.functions or os.path.join(build, "tests", "api", "kav_function_list")
    if not os.access(program, os.X_OK):
        print("no description of the functions at %s: give --functions=PATH of kav_function_list" % program)
        return 2
    functions = host_functions(program)
    wrong = check_calls(functions)
    if wrong:
        print(wrong)
        return 2

    original = open(args.dll, "rb").read()
    reference_run = subprocess.run([args.kavhost, "--quiet", "--dll=" + args.dll], input=CALLS, capture_output=True,
                                   text=True, timeout=120)
    reference = result_lines(reference_run.stdout)
    if reference_run.returncode != 0 or len(reference) != len(CALLS.splitlines()):
        print("the undamaged library does not run cleanly:\n" + reference_run.stdout + reference_run.stderr)
        return 2

    rng = __import__("random").Random(args.seed)
    work = []
    for kind in args.classes.split(","):
        items = list(pe_damage.damages(original, kind, seed=args.seed))
        if args.sample:
            items = rng.sample(items, min(args.sample, len(items)))
        for description, where, damaged in items:
            for variant, data in pe_damage.variants(description, damaged):
                work.append((kind, variant, description, where, data))

    runner = Runner(args, reference, functions)
    scratch = tempfile.mkdtemp(prefix="kav-damage-")
    counts = collections.defaultdict(collections.Counter)
    details = collections.defaultdict(collections.Counter)
    failures = []
    log = open(args.log, "w") if args.log else None

    def one(index, item):
        kind, variant, description, where, data = item
        path = os.path.join(scratch, "%05d.dll" % index)
        with open(path, "wb") as f:
            f.write(data)
        outcome, detail = runner.classify(path, data)
        # How the older driver itself ends, where its kavhost showed trouble.
        troubled = outcome not in ("undamaged", "refused")
        driver = runner.legacy_driver(path) if args.legacy_driver and troubled else None
        return index, outcome, detail, driver, path

    try:
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            for index, outcome, detail, driver, path in pool.map(lambda a: one(*a), enumerate(work)):
                kind, variant, description, where, data = work[index]
                counts[(kind, variant)][outcome] += 1
                if outcome == "module fault":
                    details["module fault"][detail] += 1
                if outcome == "results differ":
                    details["results differ, by the part damaged"][where] += 1
                if driver:
                    details["the driver itself (run directly)"][driver] += 1
                if outcome.startswith("FAIL"):
                    failures.append((kind, variant, description, outcome, detail))
                    if args.keep:
                        os.makedirs(args.keep, exist_ok=True)
                        shutil.copy(path, os.path.join(args.keep, "%s-%05d.dll" % (kind, index)))
                if log:
                    log.write(json.dumps(dict(kind=kind, variant=variant, damage=description, where=where,
                                              outcome=outcome, detail=detail, driver=driver)) + "\n")
                os.unlink(path)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)

    outcomes = GOOD + sorted({o for c in counts.values() for o in c if o not in GOOD})
    print("%d damaged files (%s), seed %d\n" % (len(work), "sample of %d per class" % args.sample if args.sample
                                                 else "full sweep", args.seed))
    header = "%-10s %-20s " % ("class", "variant") + " ".join("%*s" % (max(7, len(o)), o) for o in outcomes)
    print(header)
    totals = collections.Counter()
    for key in sorted(counts):
        print("%-10s %-20s " % key + " ".join("%*d" % (max(7, len(o)), counts[key][o]) for o in outcomes))
        totals.update(counts[key])
    print("%-10s %-20s " % ("all", "") + " ".join("%*d" % (max(7, len(o)), totals[o]) for o in outcomes))
    for title, counter in details.items():
        print("\n%s: %s" % (title, ", ".join("%s %d" % kv for kv in counter.most_common())))
    if failures:
        print("\n%d failures:" % len(failures))
        for kind, variant, description, outcome, detail in failures[:50]:
            print("  %s, %s, %s: %s (%s)" % (kind, variant, description, outcome, detail))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
