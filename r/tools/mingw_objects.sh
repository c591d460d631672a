#!/usr/bin/env bash
# The R package's compiled code for 64-bit Windows, as R on Windows builds a
# package with its mingw-w64 g++: the build step into WORK (prepare.sh), then
# every object of src/Makevars compiled with x86_64-w64-mingw32-g++
# -std=gnu++20, R's headers and the package's own flags, through the
# package's own rules. Objects only (-c): there is no R.dll here to link
# with. A compiler warning fails it, as R's check would report it.
#
#   mingw_objects.sh ROOT WORK R_DATA CASES
set -euo pipefail
root=$(cd "$1" && pwd) work=$2 r_data=$3 cases=$4
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
bash "$root/r/tools/prepare.sh" "$root" "$work/kavwumod" "$r_data" "$cases" 2 1000 >/dev/null

# What R's Makeconf for Windows sets, less the link: its compiler and flags
# (no visibility flag there), with Debian's R headers.
cat >"$work/windows.mk" <<'MK'
CXX = x86_64-w64-mingw32-g++ -std=gnu++20
CXX_VISIBILITY =
ALL_CPPFLAGS = -I/usr/share/R/include -DNDEBUG $(PKG_CPPFLAGS)
ALL_CXXFLAGS = $(PKG_CXXFLAGS) -O2 -Wall -mfpmath=sse -msse2 -mstackrealign
%.o: %.cpp
	$(CXX) $(ALL_CPPFLAGS) $(ALL_CXXFLAGS) -c $< -o $@
objects: $(OBJECTS)
MK
cd "$work/kavwumod/src"
make -f Makevars -f "$work/windows.mk" objects 2>&1 | tee "$work/compile.log"
# A compiler warning is a warning of R's check too.
if grep -q 'warning:' "$work/compile.log"; then
    echo "FAILED: the compiler warned"
    exit 1
fi
for object in $(make -s -f Makevars -f "$work/windows.mk" --eval 'list: ; @echo $(OBJECTS)' list); do
    format=$(x86_64-w64-mingw32-objdump -f "$object" | sed -n 's/.*file format //p')
    [ "$format" = pe-x86-64 ] || { echo "FAILED: $object is $format, not pe-x86-64"; exit 1; }
    echo "$object: $format"
done
