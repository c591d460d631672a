#!/usr/bin/env bash
# The README's C example, as a user runs it: the library installed with
# cmake --install into a fresh prefix, the example compiled with pkg-config
# and run, its output compared with the README's. Also what the installed
# shared library shows the world: its soname and only kav_* exports.
#
#   readme_example.sh SOURCE_DIR BUILD_DIR WORK_DIR
set -euo pipefail
src=$1 build=$2 work=$3
rm -rf "$work" && mkdir -p "$work"
cmake --install "$build/api" --prefix "$work/prefix" >/dev/null

readme=$src/README.md
# The fenced block after a marker line.
block_after() {
    awk -v marker="$1" '
        index($0, marker) { found = 1; next }
        found && /^```/ { if (inside) exit; inside = 1; next }
        inside { print }' "$readme"
}
block_after '<!-- example: kavwumod_example.c -->' >"$work/kavwumod_example.c"
block_after '<!-- output -->' >"$work/expected"
[ -s "$work/kavwumod_example.c" ] && [ -s "$work/expected" ] || { echo "README: example or output not found"; exit 1; }

libdir=$(find "$work/prefix" -name kavwumod.pc -printf '%h\n' | head -n 1)
export PKG_CONFIG_PATH=$libdir
cd "$work"
cc kavwumod_example.c $(pkg-config --cflags --libs kavwumod) -o kavwumod_example
LD_LIBRARY_PATH=$(dirname "$libdir") ./kavwumod_example >actual
diff -u expected actual

so=$(find "$work/prefix" -name 'libkavwumod_api.so.*.*' | head -n 1)
soname=$(readelf -d "$so" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
[ "$soname" = libkavwumod_api.so.1 ] || { echo "soname: '$soname'"; exit 1; }
others=$(nm -D --defined-only "$so" | awk '{print $3}' | grep -v '^kav_' || true)
[ -z "$others" ] || { echo "exports beside kav_*: $others"; exit 1; }
[ -f "$(dirname "$libdir")/libkavwumod_api.a" ] || { echo "no static library installed"; exit 1; }
[ -f "$work/prefix/include/kavwumod/kavwumod.h" ] || { echo "no header installed"; exit 1; }
echo "README example: output as shown; soname $soname; exports kav_* only"
