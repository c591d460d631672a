#!/usr/bin/env bash
# kavhost over many lines of standard input, for one or more builds side by
# side in one run (a build before a change against the build after it): the
# DLL path against the native path, each through its driver, and each driver
# alone on the same calls (what a line costs in the driver, the rest being
# kavhost's reading, parsing and printing).
#
#   bench/kavhost_lines.sh [LINES] [RUNS] [BUILD...]
#
# LINES defaults to 1000000, RUNS to 5, BUILD to build/. The lines mix all
# the functions of the host's table (seed 20241214), as the first build's
# kav_function_list describes them; the drivers alone get the same calls as
# batches of 256 requests, each call with its id, as kavhost sends them. Each
# build's output is checked first (every line a result). The runs take
# turns (every command of every build once, then all again), each pinned to
# the cores KAV_BENCH_CPUS (default 1-3); the table gives the median and the
# least of the RUNS runs, and the median per line. Where this machine cannot
# run the 32-bit driver itself, the drivers alone run it under qemu-i386, as
# kavhost does.
set -euo pipefail

lines=${1:-1000000}
runs=${2:-5}
shift 2 || true
root=$(cd "$(dirname "$0")/.." && pwd)
[[ $# -ge 1 ]] || set -- "$root/build"
cpus=${KAV_BENCH_CPUS:-1-3}
work=$(mktemp -d "${TMPDIR:-/tmp}/kav-lines.XXXXXX")
trap 'rm -rf "$work"' EXIT

first=$(cd "$1" && pwd)
describe=$first/tests/api/kav_function_list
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
        # call ID SLOT X Y COUNT FLAGS CW UNREADABLE (host/driver_protocol.h)
        batch.append("call %d %d %016X %016X %d 00 1372 0" % (i, slot, bits[0], bits[1], arity))
        if len(batch) == 256 or i == count - 1:
            wire.write("batch %d\n%s\n" % (len(batch), "\n".join(batch)))
            batch = []
PY

# Whether this machine runs the 32-bit driver itself: it greets on standard
# output and ends at once without a module.
probe=$("$first/host/kavdrive32" </dev/null 2>/dev/null || true)
qemu=qemu-i386
[[ $probe == hello* ]] && qemu=
echo "$lines lines, $runs runs each; processor: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')," \
     "$(nproc) cores, pinned to $cpus; the 32-bit driver runs ${qemu:+under $qemu}${qemu:-directly};" \
     "load average: $(cut -d' ' -f1-3 /proc/loadavg)"

commands=()
for build in "$@"; do
    build=$(cd "$build" && pwd)
    host=$build/host
    for vehicle in "" --native; do
        got=$("$host/kavhost" --quiet $vehicle < "$work/lines.txt" | grep -c ' = ' || true)
        [[ $got == "$lines" ]] || { echo "kavhost_lines.sh: $build ${vehicle:-DLL}: $got of $lines results" >&2; exit 1; }
    done
    commands+=("$build|kavhost, DLL|$host/kavhost --quiet < $work/lines.txt")
    commands+=("$build|kavhost, native|$host/kavhost --quiet --native < $work/lines.txt")
    commands+=("$build|kavdrive32 alone|$qemu $host/kavdrive32 --module=$build/dll/kavwumod.dll < $work/requests.txt")
    commands+=("$build|kavdrive alone|$host/kavdrive --module=$build/module/libkavwumod.so < $work/requests.txt")
done
declare -A times
for ((run = 0; run < runs; ++run)); do
    for c in "${commands[@]}"; do
        start=$(date +%s.%N)
        taskset -c "$cpus" bash -c "${c##*|} > /dev/null"
        times[$c]+=" $(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.3f", b - a }')"
    done
done
printf '| build | command | median s | least s | median per line |\n|---|---|---|---|---|\n'
for c in "${commands[@]}"; do
    IFS='|' read -r build what _ <<< "$c"
    /usr/bin/python3 -c 'import statistics, sys; t = [float(x) for x in sys.argv[4:]]; m = statistics.median(t)
print("| %s | %s | %.3f | %.3f | %.2f us |" % (sys.argv[1], sys.argv[2], m, min(t), m / int(sys.argv[3]) * 1e6))' \
        "$build" "$what" "$lines" ${times[$c]}
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
