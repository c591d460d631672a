#!/usr/bin/env bash
# kavhost over many lines of standard input: the DLL path against the native
# path, each through its driver, timed side by side in one hyperfine run,
# with each driver alone on the same calls (what a line costs in the driver,
# the rest being kavhost's reading, parsing and printing).
#
#   bench/kavhost_lines.sh [LINES] [RUNS] [BUILD]
#
# LINES defaults to 1000000, RUNS to 3, BUILD to build/. The lines mix all
# the functions of the host's table (seed 20241214), as the build's
# kav_function_list describes them; the drivers alone get the same calls as
# batches of 256 requests, as kavhost sends them.
set -euo pipefail

lines=${1:-1000000}
runs=${2:-3}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${3:-$root/build}" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/kav-lines.XXXXXX")
trap 'rm -rf "$work"' EXIT

describe=$build/tests/api/kav_function_list
[[ -x $describe ]] || { echo "kavhost_lines.sh: no $describe (cmake --build BUILD --target kav_function_list)" >&2; exit 2; }
"$describe" > "$work/functions.tsv"
/usr/bin/python3 - "$lines" "$work" <<'PY'
import csv, random, struct, sys
count, work = int(sys.argv[1]), sys.argv[2]
rng = random.Random(20241214)
with open(work + "/functions.tsv") as f:
    functions = [(row["name"], int(row["slot"]), int(row["most"]))
                 for row in csv.DictReader(f, delimiter="\t") if row["host"] == "yes"]
# The second operands each function of two takes.
seconds = {"mod": ["7", "0.01", "3.5"], "round": ["0.01", "1", "0.25"], "trunc_len": ["3", "4", "6"]}
if set(seconds) != {name for name, slot, arity in functions if arity == 2}:
    sys.exit("kavhost_lines.sh: second operands for %s, functions of two operands %s"
             % (sorted(seconds), sorted(name for name, slot, arity in functions if arity == 2)))
with open(work + "/lines.txt", "w") as text, open(work + "/requests.txt", "w") as wire:
    batch = []
    for i in range(count):
        name, slot, arity = rng.choice(functions)
        args = ["%.17g" % rng.uniform(-1e6, 1e6)]
        if arity == 2:
            args.append(rng.choice(seconds[name]))
        text.write(" ".join([name] + args) + "\n")
        bits = [struct.unpack("<Q", struct.pack("<d", float(a)))[0] for a in args] + [0]
        batch.append("call %d %016X %016X %d 00 1372 0" % (slot, bits[0], bits[1], arity))
        if len(batch) == 256 or i == count - 1:
            wire.write("batch %d\n%s\n" % (len(batch), "\n".join(batch)))
            batch = []
PY

host=$build/host
qemu=qemu-i386
if "$host/kavdrive32" </dev/null 2>/dev/null | grep -q '^hello'; then qemu=; fi
echo "$lines lines; processor: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) cores;" \
     "the 32-bit driver runs ${qemu:+under $qemu}${qemu:-directly}"
hyperfine --runs "$runs" --export-markdown "$work/results.md" \
    -n "kavhost, DLL" "$host/kavhost --quiet < $work/lines.txt > /dev/null" \
    -n "kavhost, native" "$host/kavhost --quiet --native < $work/lines.txt > /dev/null" \
    -n "kavdrive32 alone" "$qemu $host/kavdrive32 --module=$build/dll/kavwumod.dll < $work/requests.txt > /dev/null" \
    -n "kavdrive alone" "$host/kavdrive --module=$build/module/libkavwumod.so < $work/requests.txt > /dev/null"
cat "$work/results.md"
