#!/bin/bash
# The 32-bit library builds to the same bytes wherever and whenever it is
# built, and the build time given to the build is the only input that moves
# the build date and the file version.
#
# Usage: check_reproducible.sh SOURCE_ROOT MAIN_BUILD_DLL
#
# Builds the module sub-project from scratch in two temporary folders of
# different names and compares both libraries with each other and with the
# main build's library, then builds once more with another build time and
# checks that only the expected things changed.
set -euo pipefail

if [ $# -ne 2 ]; then
    echo "usage: $0 SOURCE_ROOT MAIN_BUILD_DLL" >&2
    exit 2
fi
root=$(cd "$1" && pwd)
main_dll=$2
python=/usr/bin/python3
checker=$root/tests/structure/check_dll.py

work=$(mktemp -d "${TMPDIR:-/tmp}/kav-repro.XXXXXX")
trap 'rm -rf "$work"' EXIT

# build FOLDER [extra cmake arguments]: configure and build the library in
# $work/FOLDER, the way the main build's sub-build does.
build() {
    local dir=$work/$1
    shift
    cmake -S "$root/module" -B "$dir" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/i686-w64-mingw32.cmake" \
        -DCMAKE_BUILD_TYPE=Release "$@" >"$dir.log" 2>&1 \
        && cmake --build "$dir" -j2 >>"$dir.log" 2>&1 \
        || { echo "build in $dir failed:" >&2; cat "$dir.log" >&2; exit 1; }
    echo "$dir/kavwumod.dll"
}

fail=0
same() {
    if cmp "$1" "$2"; then
        echo "same: $3"
    else
        echo "FAIL: $3 differ" >&2
        fail=1
    fi
}

first=$(build first)
second=$(build "second-build.d")
same "$first" "$second" "two builds in different folders"
same "$first" "$main_dll" "a fresh build and the main build ($main_dll)"

# Another build time: a different file, and the date and version follow it.
other=$(build other -DKAV_BUILD_EPOCH=1700000000)
if cmp -s "$first" "$other"; then
    echo "FAIL: the build time does not change the library" >&2
    fail=1
else
    echo "differs: a build with another build time"
fi
"$python" -B - "$root/tests/structure" "$other" <<'EOF' || fail=1
import sys
sys.path.insert(0, sys.argv[1])
import check_dll as c

pe = c.load(sys.argv[2])
info = c.file_bytes(pe, c.find_image_info(pe), c.IMAGE_INFO_SIZE)
date = c.image_info_text(info, 58, 26)
strings = c.version_info(pe)["strings"]["040904e4"]
fixed = pe.VS_FIXEDFILEINFO[0]
found = (date, strings["FileVersion"], fixed.FileVersionMS, fixed.FileVersionLS)
wanted = ("Nov 14 2023", "8.00.1700000000", 0x00080000, 1700000000)
print("build time 1700000000:", found)
if found != wanted:
    print("FAIL: expected", wanted, file=sys.stderr)
    sys.exit(1)
EOF
# Everything else about that library holds as well.
"$python" "$checker" "$other" --epoch=1700000000 >"$work/other-check.log" 2>&1 \
    || { cat "$work/other-check.log" >&2; echo "FAIL: structure of the build with another build time" >&2; fail=1; }

exit $fail
