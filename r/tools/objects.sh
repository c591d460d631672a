#!/usr/bin/env bash
# The package's objects made outside R, by its own rules (src/Makevars), in
# WORK/src, a copy of r/src with the links followed:
#
#   objects.sh ROOT WORK COMPILER CPPFLAGS CXXFLAGS
#
# COMPILER, CPPFLAGS and CXXFLAGS stand for what R's Makeconf gives $(CXX)
# (with its C++20 option), the flags before the package's own, and those
# after them. For tools/mingw_objects.sh and tools/headers.sh.
set -euo pipefail
root=$(cd "$1" && pwd) work=$2 cxx=$3 cppflags=$4 cxxflags=$5
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
cp -RL "$root/r/src" "$work/src"
cat >"$work/rules.mk" <<MK
CXX = $cxx
CXX_VISIBILITY =
ALL_CPPFLAGS = $cppflags \$(PKG_CPPFLAGS)
ALL_CXXFLAGS = \$(PKG_CXXFLAGS) $cxxflags
%.o: %.cpp
	\$(CXX) \$(ALL_CPPFLAGS) \$(ALL_CXXFLAGS) -c \$< -o \$@
objects: \$(OBJECTS)
list:
	@echo \$(OBJECTS)
MK
make -C "$work/src" -f Makevars -f ../rules.mk objects
