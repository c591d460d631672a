#!/usr/bin/env bash
# Builds the PE-check fuzz target with clang++ and runs it.
#
#   tests/fuzz/run_pe_fuzz.sh SECONDS [libFuzzer options...]
#
# Builds kav_pe_fuzz (address and undefined-behaviour sanitizers) in its own
# build tree, seeds the corpus with kavwumod.dll the first time, fuzzes for
# SECONDS in one process, then prints libFuzzer's figures (cov: edges, ft:
# features) and the line and branch coverage of host/pe_image.cpp over the
# whole corpus.
#
# Environment: KAV_FUZZ_BUILD, the build tree (default build-fuzz/ at the top
# of the source tree; the corpus is its pe-corpus/ folder, crashes go to
# pe-artifacts/); KAV_DLL, the seed (default build/dll/kavwumod.dll);
# KAV_FUZZ_JOBS, build parallelism (default 2); KAV_FUZZ_COVERAGE=0 skips
# the source-coverage report.
set -euo pipefail

if [ $# -lt 1 ] || ! [[ $1 =~ ^[0-9]+$ ]]; then
    echo "usage: $0 SECONDS [libFuzzer options...]" >&2
    exit 2
fi
seconds=$1
shift

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${KAV_FUZZ_BUILD:-$root/build-fuzz}
seed=${KAV_DLL:-$root/build/dll/kavwumod.dll}
jobs=${KAV_FUZZ_JOBS:-2}
coverage=${KAV_FUZZ_COVERAGE:-1}

if ! command -v clang++ >/dev/null; then
    echo "run_pe_fuzz.sh: clang++ is needed (apt-get install -y clang libclang-rt-14-dev)" >&2
    exit 2
fi
if [ ! -f "$seed" ]; then
    echo "run_pe_fuzz.sh: no seed library at $seed (build first, or set KAV_DLL)" >&2
    exit 2
fi

if [ ! -f "$build/build.ninja" ]; then
    mkdir -p "$build"
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
        -DKAV_FUZZ=ON -DKAV_BENCHMARKS=OFF >"$build/configure.log" 2>&1 ||
        { cat "$build/configure.log" >&2; exit 2; }
fi
targets="kav_pe_fuzz"
[ "$coverage" = 1 ] && targets="$targets kav_pe_fuzz_cov"
# shellcheck disable=SC2086
cmake --build "$build" -j "$jobs" --target $targets

bin=$build/tests/fuzz
corpus=$build/pe-corpus
artifacts=$build/pe-artifacts
mkdir -p "$corpus" "$artifacts"
if [ -z "$(ls -A "$corpus")" ]; then
    cp "$seed" "$corpus/kavwumod.dll"
fi

log=$build/pe-fuzz.log
set +e
"$bin/kav_pe_fuzz" -max_total_time="$seconds" -max_len=16384 -use_value_profile=1 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$@" "$corpus" 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
set -e

echo
echo "== fuzzing the PE checks: $seconds s, exit status $status"
grep -E "^#[0-9]+" "$log" | tail -1 | sed 's/^/   last status: /' || true
grep -E "stat::(number_of_executed_units|average_exec_per_sec|new_units_added|peak_rss_mb)" "$log" | sed 's/^/   /' || true
echo "   corpus: $(ls "$corpus" | wc -l) inputs in $corpus"
crashes=$(ls "$artifacts" 2>/dev/null | wc -l)
echo "   artifacts (crashes, timeouts, leaks): $crashes in $artifacts"

if [ "$coverage" = 1 ] && command -v llvm-profdata >/dev/null && command -v llvm-cov >/dev/null; then
    echo
    echo "== source coverage of the PE checks over the corpus"
    LLVM_PROFILE_FILE="$build/pe-corpus.profraw" "$bin/kav_pe_fuzz_cov" "$corpus" >/dev/null
    llvm-profdata merge -sparse "$build/pe-corpus.profraw" -o "$build/pe-corpus.profdata"
    llvm-cov report "$bin/kav_pe_fuzz_cov" -instr-profile="$build/pe-corpus.profdata" \
        "$root/host/pe_image.cpp" | sed "s|$root/||"
fi
exit "$status"
