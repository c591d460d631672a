#!/usr/bin/env bash
# Runs a test program only where the processor and the operating system have
# what the columns' avx512 row needs (AVX-512 F, DQ and VL: the kernel lists
# them only when it saves the opmask and 512-bit registers); elsewhere exits
# with 77, which CTest reports as skipped (SKIP_RETURN_CODE).
#
#   tests/support/if_avx512.sh PROGRAM [ARGUMENTS...]
set -euo pipefail
flags=$(grep -m1 '^flags' /proc/cpuinfo || true)
for feature in avx512f avx512dq avx512vl; do
    if [[ " $flags " != *" $feature "* ]]; then
        echo "if_avx512.sh: no $feature on this processor: skipped"
        exit 77
    fi
done
exec "$@"
