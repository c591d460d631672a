#!/usr/bin/env bash
# The C API's tests for 64-bit Windows under Wine, in a fresh prefix,
# offline: api_test (the conformance tables and worst-case files through
# every form, threads, the caller's floating-point state) and
# api_unaligned_test, linked with the library's DLL, with each row of the
# columns' forms forced (KAV_FORMS): baseline, avx2, and avx512 where the
# processor has it; and the processor's own.
#
#   run_tests.sh BUILD WORK
#
# BUILD is the sub-build of tests/win64, WORK a folder for the prefix.
# Exit status 0 passed, 1 failed, 77 skipped (with the reason) where Wine
# cannot run 64-bit programs.
set -uo pipefail
if [ $# -ne 2 ]; then
    echo "usage: $0 BUILD WORK" >&2
    exit 2
fi
build=$(cd "$1" && pwd) work=$2
. "$(dirname "$0")/wine64.sh"
wine64_start "$work" "$build/wine_probe.exe" || exit $?
forms=$(KAV_FORMS=avx2 wine64_run "$build/wine_probe.exe" | tr -d '\r' | sed -n 's/^KAV_FORMS=//p')
if [ "$forms" != avx2 ]; then
    echo "FAILED: the programs do not see KAV_FORMS under Wine (they see '$forms'): no row could be forced"
    exit 1
fi
export WINEPATH=$(windows_path "$build/api")

rows=("" baseline avx2)
flags=$(grep -m1 '^flags' /proc/cpuinfo || true)
if [[ " $flags " == *" avx512f "* && " $flags " == *" avx512dq "* && " $flags " == *" avx512vl "* ]]; then
    rows+=(avx512)
else
    echo "no AVX-512 here: the avx512 row is not run"
fi
failed=0 runs=0
for program in api_test api_unaligned_test; do
    for row in "${rows[@]}"; do
        log=$work/$program${row:+-$row}.log
        KAV_FORMS=$row wine64_run "$build/$program.exe" >"$log" 2>&1
        status=$?
        runs=$((runs + 1))
        summary=$(tr -d '\r' <"$log" | grep -E '^\[  (PASSED|FAILED)  \]' | tr '\n' ' ')
        if [ $status -eq 0 ] && grep -q '^\[  PASSED  \]' "$log"; then
            echo "$program, row ${row:-of the processor}: $summary"
        else
            echo "FAILED: $program, row ${row:-of the processor} (exit $status): ${summary:-no verdict}"
            tr -d '\r' <"$log" | grep -E -B2 -A8 '(Failure|FAILED|error)' | head -n 60
            failed=$((failed + 1))
        fi
    done
done
echo "$((runs - failed)) passed, $failed failed"
[ $failed -eq 0 ]
