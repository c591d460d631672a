#!/bin/bash
# The DLL's bytes are those recorded in kavwumod.dll.sha256 beside this
# script: any change to what the DLL compiles (a source, a name it mangles,
# the order of its objects) shows here, before it can reach a host.
#
# Usage: check_digest.sh DLL EPOCH
#
# The digest holds for the toolchain it was taken with (Debian 12's
# i686-w64-mingw32-g++ 12.2.0 and binutils 2.40) and the default build
# time; under anything else the test says so and is skipped (exit 77).
set -euo pipefail

if [ $# -ne 2 ]; then
    echo "usage: $0 DLL EPOCH" >&2
    exit 2
fi
dll=$1
epoch=$2
here=$(cd "$(dirname "$0")" && pwd)
read -r expected _ <"$here/kavwumod.dll.sha256"

compiler=$(i686-w64-mingw32-g++ --version 2>/dev/null | head -1 || true)
linker=$(i686-w64-mingw32-ld --version 2>/dev/null | head -1 || true)
package=$(dpkg-query -W -f='${Version}' g++-mingw-w64-i686-win32 2>/dev/null || true)
if [ "$compiler" != "i686-w64-mingw32-g++ (GCC) 12-win32" ] || [ "$linker" != "GNU ld (GNU Binutils) 2.40" ] ||
    [[ "$package" != 12.2.0-14* ]]; then
    echo "skipped: the recorded digest is for Debian 12's mingw-w64 GCC 12.2.0 and binutils 2.40;" \
        "this toolchain is '${compiler:-none}' (package ${package:-none}), '${linker:-none}'"
    exit 77
fi
if [ "$epoch" != 971098901 ]; then
    echo "skipped: the recorded digest is for the default build time 971098901, not $epoch"
    exit 77
fi

actual=$(sha256sum "$dll" | cut -d' ' -f1)
if [ "$actual" != "$expected" ]; then
    echo "kavwumod.dll changed: sha256 $actual, recorded $expected" >&2
    echo "(i686-w64-mingw32-objdump -t shows the symbols, whose names and order are part of the bytes)" >&2
    exit 1
fi
echo "kavwumod.dll: sha256 $actual, as recorded"
