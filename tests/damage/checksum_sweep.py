"""The damage the CheckSum cannot see, swept: run_damage.py --checksum-preserving=N.

Every file of the sweep is the DLL with one damage that keeps its CheckSum
(pe_damage.checksum_preserving: an aligned zero word set to FFFF, or two
adjacent aligned words swapped); N files are drawn with --seed from all of
them (all of them when N is at least their number). For each file the
question is whether `kavhost --verify` lets through a module whose results
differ from the undamaged DLL's. A file's results are compared on

  - the conformance tables and the worst-case files: `kavhost --verify`
    itself, whose cases hold the undamaged DLL's outcomes (the sweep first
    checks that the undamaged DLL passes);
  - --calls seeded calls (default 100,000) of the differential runner's
    generators, `kav_diff --dll=FILE --calls=C --seed=S`: the same calls for
    every file. The runner holds each call to the exact reference model
    (result, status, flags byte, control word left, services, no fault), and
    the sweep first checks that the undamaged DLL agrees with the model on
    every one of them, so a file agrees with the model on all of them
    exactly when it agrees with the undamaged DLL.

Outcomes:

  refused                 kavhost refused the file at load (exit 3)
  verify failed, differs  --verify reported differences or faults on some
                          cases; the file's results differ there already, so
                          the seeded calls are not run
  verify failed, same     --verify failed with no case differing (a fault
                          outside the cases) and every seeded call agrees
  verify passed, same     --verify passed and every seeded call agrees
  verify passed, DIFFERS  --verify passed and a seeded call differs or
                          faults: a damaged module that --verify lets
                          through; the sweep fails
  not mapped              the damage lies in bytes the loader never maps
                          (section padding past VirtualSize, the symbol table
                          after the sections), so the loaded image is the
                          undamaged one byte for byte (checked for each such
                          file with pe_damage.mapped_image); one in
                          --unmapped-verify-every of them still goes through
                          --verify, and one in --unmapped-calls-every of those
                          through the seeded calls too; the outcomes of this
                          sample are listed under the table ("verify passed,
                          calls not run" where only --verify ran)

Anything else (a hang, kavhost killed, exit 5, a file refused that should
load) is a failure; with failures or a "verify passed, DIFFERS" the script
exits 1.
"""

import collections
import concurrent.futures
import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

import pe_damage

OUTCOMES = ["refused", "verify failed, differs", "verify failed, same", "verify passed, same",
            "verify passed, DIFFERS", "not mapped"]
SUMMARY = re.compile(r"verify: (\d+) cases .*?, (\d+) differ")


def run_group(cmd, seconds):
    """(exit code or None on a hang, stdout, stderr); on a hang the whole
    process group, drivers included, is killed."""
    proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            errors="replace", start_new_session=True)
    try:
        out, err = proc.communicate(timeout=seconds)
        return proc.returncode, out, err
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, 9)
        out, err = proc.communicate()
        return None, out, err


class Sweep:
    def __init__(self, args, kav_diff):
        self.args = args
        self.kav_diff = kav_diff

    def verify(self, path):
        """(verdict, cases differing, first message): verdict one of
        "passed", "failed", "refused" or "FAIL: ..."."""
        a = self.args
        code, out, err = run_group([a.kavhost, "--quiet", "--verify", "--dll=" + path, "--timeout=%g" % a.reply_timeout,
                                    "--max-faults=%d" % a.verify_faults], a.hang_seconds)
        messages = [l for l in err.splitlines() if l.startswith("kavhost: ")]
        first = messages[0][len("kavhost: "):] if messages else err.strip()[:200]
        if code is None:
            return "FAIL: hang", 0, "no end within %g s" % a.hang_seconds
        if code == 3 and "cannot load the module: " in err:
            return "refused", 0, first
        m = SUMMARY.search(out)
        if code == 0 and m and m.group(2) == "0":
            return "passed", 0, ""
        if code == 4:
            return "failed", int(m.group(2)) if m else 0, first
        return "FAIL: verify exit %s" % code, 0, first

    def seeded(self, path):
        """(agrees, detail): whether every seeded call agrees with the model."""
        a = self.args
        code, out, err = run_group([self.kav_diff, "--dll=" + path, "--calls=%d" % a.calls, "--seed=%d" % a.seed,
                                    "--max-reports=1"], a.hang_seconds)
        if code == 0:
            return True, ""
        if code is None:
            return False, "hang: no end within %g s" % a.hang_seconds
        tail = [l for l in (out + err).splitlines() if l.strip()]
        return False, "kav_diff exit %d: %s" % (code, " | ".join(tail[-3:])[:300])

    def classify(self, path, mapped, sample_verify, sample_calls):
        """(outcome, record)."""
        record = {}
        if not mapped and not sample_verify:
            return "not mapped", record
        verdict, differ, first = self.verify(path)
        record.update(verify=verdict, cases_differ=differ, message=first)
        if verdict.startswith("FAIL"):
            return verdict, record
        if verdict == "refused":
            return "refused", record
        if verdict == "failed" and differ:
            return "verify failed, differs", record
        if not mapped and not sample_calls:
            return "verify %s, calls not run" % verdict, record
        agrees, detail = self.seeded(path)
        record.update(seeded="agree" if agrees else "differ", seeded_detail=detail)
        if verdict == "failed":
            return "verify failed, same" if agrees else "verify failed, differs", record
        return "verify passed, same" if agrees else "verify passed, DIFFERS", record


def main(args, kav_diff):
    if not os.access(kav_diff, os.X_OK):
        print("no kav_diff at %s: give --kav-diff=PATH" % kav_diff)
        return 2
    started = time.time()
    original = open(args.dll, "rb").read()
    sweep = Sweep(args, kav_diff)
    verdict, differ, first = sweep.verify(args.dll)
    if verdict != "passed":
        print("the undamaged DLL does not pass --verify: %s %s" % (verdict, first))
        return 2
    agrees, detail = sweep.seeded(args.dll)
    if not agrees:
        print("the undamaged DLL does not agree with the model on the seeded calls: " + detail)
        return 2
    reference_image = pe_damage.mapped_image(original)
    layout = pe_damage.Layout(original)

    universe = list(pe_damage.checksum_preserving(original))
    chosen = universe if args.checksum_preserving >= len(universe) else \
        sorted(random.Random(args.seed).sample(universe, args.checksum_preserving), key=lambda d: (d[0], d[1]))
    work = []
    unmapped_seen = 0
    for kind, offset, description, data in chosen:
        mapped = any(pe_damage.loader_reads(layout, at) for at in range(offset, offset + (2 if kind == "ffff" else 4)))
        sample_verify = sample_calls = False
        if not mapped:
            if pe_damage.mapped_image(data) != reference_image:
                print("%s: the damage lies outside the mapped bytes but changes the image" % description)
                return 2
            sample_verify = unmapped_seen % args.unmapped_verify_every == 0
            sample_calls = unmapped_seen % (args.unmapped_verify_every * args.unmapped_calls_every) == 0
            unmapped_seen += 1
        work.append((kind, offset, description, layout.region(offset), mapped, sample_verify, sample_calls, data))

    # Outcomes of an earlier run of the same sweep (its --log), taken as they
    # are: a run cut short goes on where it stopped.
    earlier = {}
    if args.resume:
        for line in open(args.resume):
            r = json.loads(line)
            earlier[(r["kind"], r["offset"])] = r

    scratch = tempfile.mkdtemp(prefix="kav-sweep-")
    log = open(args.log, "w") if args.log else None
    counts = collections.defaultdict(collections.Counter)
    sampled = collections.defaultdict(collections.Counter)
    by_where = collections.defaultdict(collections.Counter)
    findings, failures = [], []

    def one(index):
        kind, offset, description, where, mapped, sample_verify, sample_calls, data = work[index]
        if (kind, offset) in earlier:
            r = dict(earlier[(kind, offset)])
            for key in ("kind", "offset", "damage", "where", "mapped", "outcome"):
                r.pop(key, None)
            return index, earlier[(kind, offset)]["outcome"], r
        path = os.path.join(scratch, "%05d.dll" % index)
        with open(path, "wb") as f:
            f.write(data)
        outcome, record = sweep.classify(path, mapped, sample_verify, sample_calls)
        if args.keep and (outcome == "verify passed, DIFFERS" or outcome.startswith("FAIL")):
            os.makedirs(args.keep, exist_ok=True)
            shutil.copy(path, os.path.join(args.keep, "%s-%#06x.dll" % (kind, offset)))
        os.unlink(path)
        return index, outcome, record

    try:
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            for done, (index, outcome, record) in enumerate(pool.map(one, range(len(work))), 1):
                kind, offset, description, where, mapped, sample_verify, sample_calls, _ = work[index]
                row = (kind, "mapped" if mapped else "not mapped")
                if mapped:
                    counts[row][outcome] += 1
                else:
                    counts[row]["not mapped"] += 1
                    if outcome != "not mapped":
                        sampled[row][outcome] += 1
                by_where[where][outcome] += 1
                if outcome == "verify passed, DIFFERS":
                    findings.append((description, where, record))
                if outcome.startswith("FAIL"):
                    failures.append((description, where, outcome, record))
                if log:
                    log.write(json.dumps(dict(kind=kind, offset=offset, damage=description, where=where, mapped=mapped,
                                              outcome=outcome, **record)) + "\n")
                    log.flush()
                if args.progress and done % args.progress == 0:
                    print("%d of %d files, %.0f s" % (done, len(work), time.time() - started), file=sys.stderr,
                          flush=True)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)

    elapsed = time.time() - started
    print("%d checksum-preserving damaged files (%s of %d), seed %d, %d seeded calls each, %.0f s\n"
          % (len(work), "all" if len(work) == len(universe) else "a sample", len(universe), args.seed, args.calls,
             elapsed))
    outcomes = OUTCOMES + sorted({o for c in counts.values() for o in c if o not in OUTCOMES})
    width = [max(7, len(o)) for o in outcomes]
    print("%-5s %-10s " % ("kind", "bytes") + " ".join("%*s" % (w, o) for w, o in zip(width, outcomes)) + "  total")
    totals = collections.Counter()
    for key in sorted(counts):
        print("%-5s %-10s " % key + " ".join("%*d" % (w, counts[key][o]) for w, o in zip(width, outcomes))
              + "  %5d" % sum(counts[key].values()))
        totals.update(counts[key])
    print("%-5s %-10s " % ("all", "") + " ".join("%*d" % (w, totals[o]) for w, o in zip(width, outcomes))
          + "  %5d" % sum(totals.values()))
    for key in sorted(sampled):
        print("\n%s, %s: sampled %d: %s" % (key[0], key[1], sum(sampled[key].values()),
                                           ", ".join("%s %d" % kv for kv in sorted(sampled[key].items()))))
    print("\nby the part of the file damaged (files run):")
    for where in sorted(by_where):
        print("  %-30s %s" % (where, ", ".join("%s %d" % kv for kv in sorted(by_where[where].items()))))
    if findings:
        print("\n%d files pass --verify with results that differ:" % len(findings))
        for description, where, record in findings[:50]:
            print("  %s (%s): %s" % (description, where, record.get("seeded_detail", "")))
    if failures:
        print("\n%d failures:" % len(failures))
        for description, where, outcome, record in failures[:50]:
            print("  %s (%s): %s (%s)" % (description, where, outcome, record.get("message", "")))
    return 1 if findings or failures else 0
