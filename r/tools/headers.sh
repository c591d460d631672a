#!/usr/bin/env bash
# The package ships no file in src/kav/ that none of its builds includes, and
# no build needs one it lacks: for each build the package supports (x86-64,
# x86-64 with the portable column forms, aarch64), the compiler lists what
# each object of src/Makevars includes (-MM, through the package's own rules:
# tools/objects.sh), and the files of src/kav/ must be their union.
#
#   headers.sh ROOT WORK
set -euo pipefail
root=$(cd "$1" && pwd) work=$2
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
cxx="$(R CMD config CXX20) $(R CMD config CXX20STD)"
builds=(
    "x86_64|$cxx|"
    "portable|$cxx|-DKAVWUMOD_PORTABLE"
    "aarch64|clang++ --target=aarch64-linux-gnu -std=gnu++20|")
for build in "${builds[@]}"; do
    IFS='|' read -r name compiler defines <<<"$build"
    bash "$root/r/tools/objects.sh" "$root" "$work/$name" "$compiler -MM" "-I/usr/share/R/include $defines" "" >/dev/null
    (cd "$work/$name/src" && cat $(make -s -f Makevars -f ../rules.mk list)) | tr -s ' \\' '\n\n' | grep '^kav/' \
        | sort -u > "$work/$name.included"
    echo "$name: $(wc -l < "$work/$name.included") files of src/kav/ included"
done
sort -u "$work"/*.included > "$work/included"
(cd "$root/r/src" && find kav \( -type f -o -type l \) | sort) > "$work/shipped"
if ! diff "$work/shipped" "$work/included" > "$work/difference"; then
    sed -n 's/^< /FAILED: included by no build: src\//p; s/^> /FAILED: included but not shipped: src\//p' "$work/difference"
    exit 1
fi
echo "every one of the $(wc -l < "$work/shipped") files of src/kav/ is included by some build"
