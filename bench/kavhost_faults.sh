#!/usr/bin/env bash
# What a module fault costs kavhost: lines that each fault, with the fault
# budget off, through both drivers, for one or more builds side by side in
# one run (a build before a change against the build after it).
#
#   bench/kavhost_faults.sh [DLL_LINES] [NATIVE_LINES] [RUNS] BUILD [BUILD...]
#
# DLL_LINES (default 200) lines "sqrt 2" go through a copy of BUILD's DLL
# whose num_sqrt reads address 0 (SIGSEGV in the 32-bit driver, under
# qemu-i386 where the machine cannot run 32-bit code); NATIVE_LINES (default
# 300) lines "sqrt 2" through the native library under --cw=0, every x87
# exception unmasked (SIGFPE in the native driver). Each command runs RUNS
# times (default 3); the table gives mean, least and most seconds, and the
# script checks that every line was reported as its own fault. The runs
# take turns: build 1, build 2, ..., build 1 again, so that a change in the
# machine's load falls on every build alike.
set -euo pipefail

dll_lines=${1:-200}
native_lines=${2:-300}
runs=${3:-3}
shift 3 || { echo "usage: kavhost_faults.sh DLL_LINES NATIVE_LINES RUNS BUILD [BUILD...]" >&2; exit 2; }
[[ $# -ge 1 ]] || { echo "kavhost_faults.sh: name at least one build folder" >&2; exit 2; }
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/kav-faults.XXXXXX")
trap 'rm -rf "$work"' EXIT

printf "sqrt 2\n%.0s" $(seq "$dll_lines") > "$work/dll.txt"
printf "sqrt 2\n%.0s" $(seq "$native_lines") > "$work/native.txt"

echo "processor: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) cores;" \
     "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
commands=()
n=0
for build in "$@"; do
    build=$(cd "$build" && pwd)
    n=$((n + 1))
    /usr/bin/python3 - "$root/tests/damage" "$build/dll/kavwumod.dll" "$work/crash$n.dll" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
import pe_damage
data = open(sys.argv[2], "rb").read()
rva = pe_damage.Layout(data).symbol_rva("__ZN3kav8num_sqrtENS_8ValueArgEPd")
open(sys.argv[3], "wb").write(pe_damage.patched(data, rva, bytes.fromhex("31 C0 8B 00")))  # xor eax, eax; mov eax, [eax]
PY
    host=$build/host/kavhost
    budget=
    if "$host" --help | grep -q -- --max-faults; then budget=--max-faults=0; fi
    # Every line is reported as a fault of its own.
    for vehicle in dll native; do
        if [[ $vehicle == dll ]]; then args=(--dll="$work/crash$n.dll"); want=$dll_lines
        else args=(--native --cw=0); want=$native_lines; fi
        got=$("$host" --quiet $budget "${args[@]}" < "$work/$vehicle.txt" 2>&1 >/dev/null | grep -c 'module fault in num_sqrt' || true)
        [[ $got == "$want" ]] || { echo "kavhost_faults.sh: $build, $vehicle: $got of $want lines reported as faults" >&2; exit 1; }
    done
    commands+=("$build|DLL, $dll_lines lines|$host --quiet $budget --dll=$work/crash$n.dll < $work/dll.txt")
    commands+=("$build|native, $native_lines lines|$host --quiet $budget --native --cw=0 < $work/native.txt")
done
declare -A times
for ((run = 0; run < runs; ++run)); do
    for c in "${commands[@]}"; do
        start=$(date +%s.%N)
        bash -c "${c##*|} > /dev/null 2>&1" || true
        times[$c]+=" $(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.3f", b - a }')"
    done
done
printf '| build | faulting lines | mean s | least s | most s | lines per s |\n|---|---|---|---|---|---|\n'
for c in "${commands[@]}"; do
    IFS='|' read -r build what _ <<< "$c"
    lines=${what#* }
    lines=${lines%% *}
    /usr/bin/python3 -c 'import sys; t = [float(x) for x in sys.argv[4:]]; m = sum(t) / len(t)
print("| %s | %s | %.2f | %.2f | %.2f | %.1f |" % (sys.argv[1], sys.argv[2], m, min(t), max(t), int(sys.argv[3]) / m))' \
        "$build" "$what" "$lines" ${times[$c]}
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
