#!/usr/bin/env bash
# Configures build/ and builds in it.
#
#   scripts/build.sh          everything: kavwumod.dll, the native libraries,
#                             kavhost, the C library, the tests and benchmarks,
#                             and the aarch64 build where its toolchain is
#                             installed
#   scripts/build.sh --demo   only what the demo runs: kavwumod.dll, the
#                             native library, kavhost and its drivers
#                             kavdrive32 and kavdrive (configured without the
#                             tests and benchmarks, so that nothing asks for
#                             their packages)
set -euo pipefail
cd "$(dirname "$0")/.."
case "${1:-}" in
    "")
        # KAV_AARCH64 unset, so that it follows the toolchain that is
        # installed now (a demo build leaves it off).
        cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON -DKAV_BENCHMARKS=ON -UKAV_AARCH64
        cmake --build build -j "$(nproc)"
        ;;
    --demo)
        cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DKAV_BENCHMARKS=OFF -DKAV_AARCH64=OFF
        cmake --build build -j "$(nproc)" --target kavwumod_dll kavwumod kavdrive32 kavdrive kavhost
        ;;
    *) echo "usage: $0 [--demo]" >&2; exit 2 ;;
esac
