#!/usr/bin/env bash
# Builds a fuzz target with clang++ and runs it.
#
#   tests/fuzz/run_fuzz.sh [--pe | --pe-load | --columns | --protocol | --stream] SECONDS [libFuzzer options...]
#
# Without an option: kav_fuzz, any bytes as one call of the module, checked
# against the reference model; the corpus is seeded from the differential
# generators. With --pe: kav_pe_fuzz, any bytes as a library file through
# the loader's PE checks (host/pe_image.cpp); the corpus is seeded with
# kavwumod.dll. With --pe-load: kav_pe_load_fuzz, the same through the whole
# loader (host/pe_loader.cpp), mapped below 4 GiB and relocated, seeded the
# same way. With --columns: kav_columns_fuzz, the C library's column forms
# against its functions of one value at any alignment, overlap and
# floating-point state (tests/fuzz/columns_fuzz_target.cpp), from an empty
# corpus. With --protocol: kav_protocol_fuzz, any bytes cut into lines by
# kavhost's line reader and read by every parser of the driver protocol
# (tests/fuzz/protocol_fuzz_target.cpp). With --stream: kav_stream_fuzz,
# calls streamed through the queue and its retries to drivers, played in
# the same process, that lie as the bytes choose
# (tests/fuzz/stream_fuzz_target.cpp). Each is built with address and undefined-behaviour
# sanitizers in a build tree of its own, fuzzes for SECONDS, then prints
# libFuzzer's coverage figures (cov: edges, ft: features) and the source
# line and branch coverage over the whole corpus. Extra options go to
# libFuzzer, e.g. -fork=2 for two worker processes, or -runs=0 with a crash
# file to replay it.
#
# A longer run, the way the targets were run before a release (a finding is
# left in the artifacts folder, and replays with the file as the only
# argument after -runs=0):
#
#   nice -n 10 tests/fuzz/run_fuzz.sh --columns 600
#   nice -n 10 tests/fuzz/run_fuzz.sh --pe-load 600
#   nice -n 10 tests/fuzz/run_fuzz.sh --stream 600
#
# Environment: KAV_FUZZ_BUILD, the build tree (default build-fuzz/ at the top
# of the source tree; the corpus is its corpus/ folder, or pe-corpus/,
# pe-load-corpus/, columns-corpus/, protocol-corpus/, stream-corpus/; crashes go to artifacts/ or the prefixed
# artifacts folder); KAV_FUZZ_MODEL, the arithmetic model of
# the module fuzzed (x87, the default, or soft; a build tree keeps the model
# it was first configured with); KAV_DLL, the library that seeds --pe and
# --pe-load (default build/dll/kavwumod.dll); KAV_FUZZ_JOBS, build parallelism
# (default 2); KAV_FUZZ_COVERAGE=0 skips the source-coverage report.
set -euo pipefail

mode=call
case "${1:-}" in
    --pe) mode=pe; shift ;;
    --pe-load) mode=pe-load; shift ;;
    --columns) mode=columns; shift ;;
    --protocol) mode=protocol; shift ;;
    --stream) mode=stream; shift ;;
esac
if [ $# -lt 1 ] || ! [[ $1 =~ ^[0-9]+$ ]]; then
    echo "usage: $0 [--pe | --pe-load | --columns | --protocol | --stream] SECONDS [libFuzzer options...]" >&2
    exit 2
fi
seconds=$1
shift

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${KAV_FUZZ_BUILD:-$root/build-fuzz}
jobs=${KAV_FUZZ_JOBS:-2}
coverage=${KAV_FUZZ_COVERAGE:-1}
bin=$build/tests/fuzz

seed_with_dll() {
    seed=${KAV_DLL:-$root/build/dll/kavwumod.dll}
    if [ ! -f "$seed" ]; then
        echo "run_fuzz.sh: no library at $seed to seed the corpus (build first, or set KAV_DLL)" >&2
        exit 2
    fi
    seed_corpus() { cp "$seed" "$1/"; }
}
case $mode in
    pe)
        fuzzer=kav_pe_fuzz
        targets="kav_pe_fuzz"
        prefix=pe-
        options=(-max_len=16384)
        covered=("$root/host/pe_image.cpp")
        seed_with_dll
        ;;
    pe-load)
        fuzzer=kav_pe_load_fuzz
        targets="kav_pe_load_fuzz"
        prefix=pe-load-
        options=(-max_len=16384)
        covered=("$root/host/pe_loader.cpp" "$root/host/pe_image.cpp")
        seed_with_dll
        ;;
    columns)
        fuzzer=kav_columns_fuzz
        targets="kav_columns_fuzz"
        prefix=columns-
        # Columns of up to 126 values of their own from the start.
        options=(-max_len=1024 -len_control=0)
        covered=("$root/api")
        # One input per function: 200 values under the usual state, over
        # the header's other fields as written (tests/fuzz/columns_fuzz_target.cpp).
        seed_corpus() {
            # 2.675, -0.5, 0.01, 1e20, 3, NaN, 2^52 + 1, -0.0
            local values='\x66\x66\x66\x66\x66\x66\x05\x40\x00\x00\x00\x00\x00\x00\xE0\xBF'
            values+='\x7B\x14\xAE\x47\xE1\x7A\x84\x3F\x00\x00\x00\x3A\x4E\x80\x15\x44'
            values+='\x00\x00\x00\x00\x00\x00\x08\x40\x00\x00\x00\x00\x00\x00\xF8\x7F'
            values+='\x01\x00\x00\x00\x00\x00\x30\x43\x00\x00\x00\x00\x00\x00\x00\x80'
            local f
            for f in 0 1 2 3 4 5 6 7 8 9 10 11; do
                printf "\\x$(printf %02x "$f")\\x00\\xC8\\x00\\x00\\x00\\x7F\\x03\\x00\\x80\\x1F\\x01$values" \
                    >"$1/function-$f"
            done
        }
        ;;
    protocol)
        fuzzer=kav_protocol_fuzz
        targets="kav_protocol_fuzz"
        prefix=protocol-
        options=(-max_len=8192 -dict="$root/tests/fuzz/kav.dict")
        covered=("$root/host/driver_protocol.cpp" "$root/host/line_reader.cpp")
        seed_corpus() {
            printf 'call 1 10 4000000000000000 0000000000000000 1 00 1372 0\nresult 5 0 3FF0000000000000 00 0000 1372 0 -\n' >"$1/calls"
            printf 'fault 3 SIGSEGV (x)\nerror - bad\nlost it exited with status 4\nidentity a|b|c|d|e|f\nbatch 3\n' >"$1/replies"
            # A fault text longer than a result line carries.
            { printf 'result 5 0 3FF0000000000000 00 0000 1372 0 '; head -c 1001 /dev/zero | tr '\0' x; echo; } \
                >"$1/long-fault"
        }
        ;;
    stream)
        fuzzer=kav_stream_fuzz
        targets="kav_stream_fuzz"
        prefix=stream-
        options=(-max_len=512 -timeout=20)
        covered=("$root/host/call_queue.cpp" "$root/host/session.cpp")
        # The truth, and one of each lie (tests/fuzz/stream_fuzz_target.cpp:
        # 40 calls in batches of 8, four batches in flight, then one byte
        # per call).
        seed_corpus() {
            printf '\x27\x07\x03\x00' >"$1/truth"
            local lie
            for lie in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19; do
                printf "\\x27\\x07\\x03\\x00\\x00\\x00\\x$(printf %02x $lie)\\x00\\x05" >"$1/lie-$lie"
            done
            # A finding: a "ready" said out of place was taken for the one
            # that answers a resume, and a reply sent before it for a later
            # call's.
            { printf '\x27\x00'; for lie in $(seq 32); do printf '\xd7'; done
              printf '\x83\xc6\x00\x23\x0e\x04\x03'; } >"$1/finding-stale-ready"
            printf '\x27\x07\x03\x01' >"$1/start-hello-only"
            printf '\x27\x07\x03\x05' >"$1/start-ends"
        }
        ;;
    *)
        fuzzer=kav_fuzz
        targets="kav_fuzz kav_fuzz_seeds"
        prefix=
        options=(-max_len=22 -dict="$root/tests/fuzz/kav.dict")
        covered=("$root/frame" "$root/numeric")
        seed_corpus() { "$bin/kav_fuzz_seeds" "$1" 2200; }
        ;;
esac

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
[ "$coverage" = 1 ] && targets="$targets ${fuzzer}_cov"
# shellcheck disable=SC2086
cmake --build "$build" -j "$jobs" --target $targets

corpus=$build/${prefix}corpus
artifacts=$build/${prefix}artifacts
mkdir -p "$corpus" "$artifacts"
if [ -z "$(ls -A "$corpus")" ]; then
    seed_corpus "$corpus"
fi

log=$build/${prefix}fuzz.log
set +e
"$bin/$fuzzer" -max_total_time="$seconds" "${options[@]}" -use_value_profile=1 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$@" "$corpus" 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
set -e

echo
echo "== fuzzing ($fuzzer): $seconds s, exit status $status"
grep -E "^#[0-9]+" "$log" | tail -1 | sed 's/^/   last status: /' || true
grep -E "stat::(number_of_executed_units|average_exec_per_sec|new_units_added|peak_rss_mb)" "$log" | sed 's/^/   /' || true
echo "   corpus: $(ls "$corpus" | wc -l) inputs in $corpus"
crashes=$(ls "$artifacts" 2>/dev/null | wc -l)
echo "   artifacts (crashes, timeouts, leaks): $crashes in $artifacts"

if [ "$coverage" = 1 ] && command -v llvm-profdata >/dev/null && command -v llvm-cov >/dev/null; then
    echo
    echo "== source coverage over the corpus"
    profile=$build/${prefix}corpus
    LLVM_PROFILE_FILE="$profile.profraw" "$bin/${fuzzer}_cov" "$corpus" >/dev/null
    llvm-profdata merge -sparse "$profile.profraw" -o "$profile.profdata"
    llvm-cov report "$bin/${fuzzer}_cov" -instr-profile="$profile.profdata" "${covered[@]}" | sed "s|$root/||"
    echo "   (per line: llvm-cov show $bin/${fuzzer}_cov -instr-profile=$profile.profdata ${covered[*]})"
fi
exit "$status"
