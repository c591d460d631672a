#!/usr/bin/env bash
# The native x86-64 tests of the library and the native host in a build tree
# of their own, compiled with clang and the address and undefined-behaviour
# sanitizers (every check, alignment included; the first report ends the
# program). The DLL, the 32-bit programs and the aarch64 build are not part
# of that tree: only the native targets below are built.
#
#   tests/sanitized/run_clang_sanitized.sh [BUILD_DIR] [ctest options...]
#
# BUILD_DIR defaults to build/clang-san at the top of the source tree; it is
# configured on the first run (-DKAV_SANITIZE=ON, see the top CMakeLists.txt)
# and only built again after that. KAV_SAN_JOBS sets the build parallelism
# (default 2).
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/clang-san}
[ $# -gt 0 ] && shift
jobs=${KAV_SAN_JOBS:-2}

if ! command -v clang++ >/dev/null; then
    echo "run_clang_sanitized.sh: clang++ is needed (apt-get install -y clang libclang-rt-14-dev)" >&2
    exit 2
fi

if [ ! -f "$build/build.ninja" ]; then
    mkdir -p "$build"
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DKAV_SANITIZE=ON \
        -DKAV_AARCH64=OFF -DKAV_BENCHMARKS=OFF -DBUILD_TESTING=ON >"$build/configure.log" 2>&1 ||
        { cat "$build/configure.log" >&2; exit 2; }
fi

# The programs of the tests below, and the libraries they load.
targets=(kavwumod kavwumod_soft kavwumod_api conformance_native module_unit_test x87_model_test soft_model_test
    integer_lanes_test direct_forms_test face_forms_test api_test api_unaligned_test kav_api_diff)
cmake --build "$build" -j "$jobs" --target "${targets[@]}"

tests=(conformance_native_x87 conformance_native_soft module_unit x87_model soft_model integer_lanes direct_forms
    direct_forms_baseline_row direct_forms_avx512_row direct_forms_avx2_row face_forms api api_baseline_row api_avx512
    api_avx2 api_unaligned api_unaligned_avx512 api_unaligned_avx2 differential_api)
regex="^($(IFS='|'; echo "${tests[*]}"))\$"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd "$build"
listed=$(ctest -N -R "$regex" | grep -c "Test *#" || true)
if [ "$listed" -ne "${#tests[@]}" ]; then
    echo "run_clang_sanitized.sh: ${#tests[@]} tests expected, $listed found in $build" >&2
    ctest -N -R "$regex" >&2
    exit 1
fi
ctest --output-on-failure -R "$regex" "$@"
