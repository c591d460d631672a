#!/usr/bin/env bash
# Builds the fuzz target with clang++ and runs it.
#
#   tests/fuzz/run_fuzz.sh SECONDS [libFuzzer options...]
#
# Builds kav_fuzz (address and undefined-behaviour sanitizers) in its own
# build tree, seeds the corpus from the differential generators the first
# time, fuzzes for SECONDS, then prints libFuzzer's coverage figures (cov:
# edges, ft: features) and the module's line and branch coverage over the
# whole corpus. Extra options go to libFuzzer, e.g. -fork=2 for two worker
# processes, or -runs=0 with a crash file to replay it.
#
# Environment: KAV_FUZZ_BUILD, the build tree (default build-fuzz/ at the top
# of the source tree; the corpus is its corpus/ folder, crashes go to
# artifacts/); KAV_FUZZ_MODEL, the arithmetic model of the module fuzzed
# (x87, the default, or soft; a build tree keeps the model it was first
# configured with); KAV_FUZZ_JOBS, build parallelism (default 2);
# KAV_FUZZ_COVERAGE=0 skips the source-coverage report.
set -euo pipefail

if [ $# -lt 1 ] || ! [[ $1 =~ ^[0-9]+$ ]]; then
    echo "usage: $0 SECONDS [libFuzzer options...]" >&2
    exit 2
fi
seconds=$1
shift

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${KAV_FUZZ_BUILD:-$root/build-fuzz}
jobs=${KAV_FUZZ_JOBS:-2}
coverage=${KAV_FUZZ_COVERAGE:-1}

if ! command -v clang++ >/dev/null; then
    echo "run_fuzz.sh: clang++ is needed (apt-get install -y clang libclang-rt-14-dev)" >&2
    exit 2
fi

if [ ! -f "$build/build.ninja" ]; then
    mkdir -p "$build"
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
        -DKAV_FUZZ=ON -DKAV_BENCHMARKS=OFF -DKAV_AARCH64=OFF -DKAV_MODEL="${KAV_FUZZ_MODEL:-x87}" \
        >"$build/configure.log" 2>&1 ||
        { cat "$build/configure.log" >&2; exit 2; }
fi
targets="kav_fuzz kav_fuzz_seeds"
[ "$coverage" = 1 ] && targets="$targets kav_fuzz_cov"
# shellcheck disable=SC2086
cmake --build "$build" -j "$jobs" --target $targets

bin=$build/tests/fuzz
corpus=$build/corpus
artifacts=$build/artifacts
mkdir -p "$corpus" "$artifacts"
if [ -z "$(ls -A "$corpus")" ]; then
    "$bin/kav_fuzz_seeds" "$corpus" 2200
fi

log=$build/fuzz.log
set +e
"$bin/kav_fuzz" -max_total_time="$seconds" -max_len=22 -use_value_profile=1 -print_final_stats=1 \
    -dict="$root/tests/fuzz/kav.dict" -artifact_prefix="$artifacts/" "$@" "$corpus" 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
set -e

echo
echo "== fuzzing: $seconds s, exit status $status"
grep -E "^#[0-9]+" "$log" | tail -1 | sed 's/^/   last status: /' || true
grep -E "stat::(number_of_executed_units|average_exec_per_sec|new_units_added|peak_rss_mb)" "$log" | sed 's/^/   /' || true
echo "   corpus: $(ls "$corpus" | wc -l) inputs in $corpus"
crashes=$(ls "$artifacts" 2>/dev/null | wc -l)
echo "   artifacts (crashes, timeouts, leaks): $crashes in $artifacts"

if [ "$coverage" = 1 ] && command -v llvm-profdata >/dev/null && command -v llvm-cov >/dev/null; then
    echo
    echo "== source coverage of the module over the corpus"
    LLVM_PROFILE_FILE="$build/corpus.profraw" "$bin/kav_fuzz_cov" "$corpus" >/dev/null
    llvm-profdata merge -sparse "$build/corpus.profraw" -o "$build/corpus.profdata"
    llvm-cov report "$bin/kav_fuzz_cov" -instr-profile="$build/corpus.profdata" \
        "$root/frame" "$root/numeric" | sed "s|$root/||"
    echo "   (per line: llvm-cov show $bin/kav_fuzz_cov -instr-profile=$build/corpus.profdata $root/numeric)"
fi
exit "$status"
