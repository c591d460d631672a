#!/usr/bin/env bash
# Runs the 32-bit DLL benchmark: directly where this machine runs 32-bit
# programs, else under qemu-i386 (whose x87 is emulated in software, so the
# figures then show the emulator, not the processor; the script says so).
#
#   bench/run_dll_bench.sh PATH/TO/kav_dll_bench [options of kav_dll_bench]
set -uo pipefail
bench=$1
shift
echo "processor: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //')"
"$bench" --help >/dev/null 2>&1
if [ $? -eq 126 ]; then
    echo "note: this machine cannot run 32-bit programs; running under qemu-i386 (emulated x87: figures are not the processor's)"
    exec "${KAV_QEMU:-qemu-i386}" "$bench" "$@"
fi
exec "$bench" "$@"
