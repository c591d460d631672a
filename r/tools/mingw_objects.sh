#!/usr/bin/env bash
# The package's compiled code for 64-bit Windows, as R on Windows builds a
# package with its mingw-w64 g++: every object of src/Makevars compiled with
# x86_64-w64-mingw32-g++ -std=gnu++20, R's headers and the package's own
# flags, through the package's own rules (tools/objects.sh). Objects only
# (-c): there is no R.dll here to link with. A compiler warning fails it, as
# R's check would report it.
#
#   mingw_objects.sh ROOT WORK
set -euo pipefail
root=$(cd "$1" && pwd) work=$2
# What R's Makeconf for Windows sets, less the link: its compiler and flags
# (no visibility flag there), with Debian's R headers.
bash "$root/r/tools/objects.sh" "$root" "$work" 'x86_64-w64-mingw32-g++ -std=gnu++20' \
    '-I/usr/share/R/include -DNDEBUG' '-O2 -Wall -mfpmath=sse -msse2 -mstackrealign' 2>&1 | tee "$work.log"
# A compiler warning is a warning of R's check too.
if grep -q 'warning:' "$work.log"; then
    echo "FAILED: the compiler warned"
    exit 1
fi
cd "$work/src"
for object in $(make -s -f Makevars -f ../rules.mk list); do
    format=$(x86_64-w64-mingw32-objdump -f "$object" | sed -n 's/.*file format //p')
    [ "$format" = pe-x86-64 ] || { echo "FAILED: $object is $format, not pe-x86-64"; exit 1; }
    echo "$object: $format"
done
