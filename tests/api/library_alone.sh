#!/usr/bin/env bash
# The C library alone, as the README's recipe builds and installs it, and as
# C and C++ programs use the installed copy:
#
#   library_alone.sh SOURCE_DIR WORK native|aarch64|win64 FUNCTION_LIST
#
#  1. `cmake -S api` (with the target's toolchain file), built and installed
#     into WORK/prefix: the configure asks for none of the tests' packages;
#  2. the installed static library needs nothing beyond the C library and
#     libgcc: every name it leaves undefined (less those it defines itself)
#     is defined there (the listing is printed);
#  3. the installed shared library exports the described kav_* names and
#     nothing else (check_exports.py with FUNCTION_LIST, kav_function_list);
#     a DLL imports from no DLL but KERNEL32.dll and msvcrt.dll;
#  4. a C and a C++ program (consumer/) linked through pkg-config with the
#     shared library and with the static one (a fully static program, and
#     the archive named beside the shared C library), and a C project
#     through find_package with kavwumod::kavwumod and
#     kavwumod::kavwumod_static: each is run (aarch64 under qemu-aarch64,
#     Windows under Wine, the DLL found in the prefix's bin/) and checks its
#     results; a static program needs no shared kavwumod.
#
# Exit status 0 passed, 1 failed; 77 for win64 where Wine cannot run 64-bit
# programs, after everything but the runs has passed.
set -euo pipefail
if [ $# -ne 4 ]; then
    echo "usage: $0 SOURCE_DIR WORK native|aarch64|win64 FUNCTION_LIST" >&2
    exit 2
fi
src=$(cd "$1" && pwd) work=$2 target=$3 function_list=$4
here=$src/tests/api
rm -rf "$work" && mkdir -p "$work"
work=$(cd "$work" && pwd)
prefix=$work/prefix

toolchain=() run=()
case $target in
    native)
        cc=(cc) cxx=(c++) nm=nm
        system_libraries=(libc.so.6 libc_nonshared.a libm.so.6)
        ;;
    aarch64)
        toolchain=(--toolchain "$src/cmake/aarch64-linux-gnu.cmake")
        cc=(clang --target=aarch64-linux-gnu) cxx=(clang++ --target=aarch64-linux-gnu) nm=nm
        system_libraries=(libc.so.6 libc_nonshared.a libm.so.6)
        run=(qemu-aarch64 -L /usr/aarch64-linux-gnu)
        ;;
    win64)
        toolchain=(--toolchain "$src/cmake/x86_64-w64-mingw32.cmake")
        cc=(x86_64-w64-mingw32-gcc-posix) cxx=(x86_64-w64-mingw32-g++-posix) nm=x86_64-w64-mingw32-nm
        system_libraries=(libmsvcrt.a libkernel32.a)
        ;;
    *) echo "library_alone.sh: unknown target $target" >&2; exit 2 ;;
esac
fail() { echo "FAILED: $*"; exit 1; }

# --- 1. The recipe ---------------------------------------------------------------
cmake -S "$src/api" -B "$work/build" "${toolchain[@]}" >"$work/configure.log"
cmake --build "$work/build" >"$work/build.log"
cmake --install "$work/build" --prefix "$prefix" >"$work/install.log"
if grep -E '^(GTest|GTEST|benchmark|MPFR|GMP)[A-Za-z_]*:' "$work/build/CMakeCache.txt"; then
    fail "the library's configure looked for a package of the tests"
fi
if [ "$target" = win64 ]; then
    shared=$prefix/bin/libkavwumod_api.dll
    installed=(bin/libkavwumod_api.dll lib/libkavwumod_api.dll.a lib/libkavwumod_api.a)
else
    shared=$prefix/lib/libkavwumod_api.so.1
    installed=(lib/libkavwumod_api.so lib/libkavwumod_api.so.1 lib/libkavwumod_api.a)
fi
installed+=(include/kavwumod/kavwumod.h lib/pkgconfig/kavwumod.pc lib/cmake/kavwumod/kavwumodConfig.cmake
    lib/cmake/kavwumod/kavwumodConfigVersion.cmake lib/cmake/kavwumod/kavwumodTargets.cmake)
for file in "${installed[@]}"; do
    [ -e "$prefix/$file" ] || fail "not installed: $file"
done
echo "installed: ${installed[*]}"

# --- 2. What the static library needs -------------------------------------------
archive=$prefix/lib/libkavwumod_api.a
"$nm" -u "$archive" | awk 'NF == 2 { print $2 }' | sort -u >"$work/undefined"
"$nm" --defined-only "$archive" | awk 'NF == 3 { print $3 }' | sort -u >"$work/defined"
comm -23 "$work/undefined" "$work/defined" >"$work/needed"
libraries=("$("${cc[@]}" -print-libgcc-file-name)")
for library in "${system_libraries[@]}"; do
    path=$("${cc[@]}" -print-file-name="$library")
    [ -e "$path" ] || fail "no $library for $target ($path)"
    libraries+=("$path")
done
for library in "${libraries[@]}"; do
    case $library in
        *.so*) "$nm" -D --defined-only "$library" ;;
        *) "$nm" --defined-only "$library" 2>/dev/null ;;
    esac
done | awk 'NF >= 3 { sub(/@.*/, "", $3); print $3 }' | sort -u >"$work/system"
echo "nm -u of the installed libkavwumod_api.a, less the names it defines itself:"
sed 's/^/    /' "$work/needed"
outside=$(comm -23 "$work/needed" "$work/system")
[ -z "$outside" ] || fail "the static library needs names beyond ${libraries[*]##*/}: $outside"
echo "all defined by ${libraries[*]##*/}"

# --- 3. What the shared library exports (and imports) -----------------------------
imports=()
[ "$target" = win64 ] && imports=(--imports=KERNEL32.dll,msvcrt.dll)
/usr/bin/python3 -B "$here/check_exports.py" --functions="$function_list" --library="$shared" "${imports[@]}"

# --- 4. Programs that use it ------------------------------------------------------
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
archive_by_name=$(pkg-config --variable=libdir kavwumod)/libkavwumod_api.a
exe=""
[ "$target" != win64 ] || exe=.exe
# needs PROGRAM: the shared libraries (DLLs) it loads.
needs() {
    if [ "$target" = win64 ]; then
        x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/^\s*DLL Name: //p' | tr '\n' ' '
    else
        readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' '
    fi
}
programs=()
# program NAME shared|static: a program built in WORK, and whether it is to
# load the shared kavwumod.
program() {
    local file=$work/$1$exe kind=$2 loads
    loads=$(needs "$file")
    case "$kind:$loads" in
        shared:*libkavwumod_api*) ;;
        shared:*) fail "$1 does not load the shared library (it loads: $loads)" ;;
        static:*libkavwumod_api*) fail "$1, linked with the static library, loads the shared one: $loads" ;;
    esac
    echo "$1: loads ${loads:-nothing}"
    programs+=("$file")
}
cd "$work"
for language in c cpp; do
    if [ $language = c ]; then compiler=("${cc[@]}"); else compiler=("${cxx[@]}"); fi
    source=$here/consumer/consumer.$language
    "${compiler[@]}" "$source" $(pkg-config --cflags --libs kavwumod) -o ${language}_shared$exe
    program ${language}_shared shared
    "${compiler[@]}" -static "$source" $(pkg-config --static --cflags --libs kavwumod) -o ${language}_all_static$exe
    program ${language}_all_static static
    "${compiler[@]}" "$source" $(pkg-config --cflags kavwumod) "$archive_by_name" -o ${language}_static$exe
    program ${language}_static static
done
package=(-DCMAKE_PREFIX_PATH="$prefix")
# A cross build finds packages only under its root: the package's folder is
# named.
[ ${#toolchain[@]} -eq 0 ] || package=(-Dkavwumod_DIR="$prefix/lib/cmake/kavwumod")
cmake -S "$here/consumer" -B "$work/consumer" "${toolchain[@]}" "${package[@]}" >"$work/consumer-configure.log"
cmake --build "$work/consumer" >"$work/consumer-build.log"
for kind in shared static; do
    cp "$work/consumer/consumer_$kind$exe" "$work/cmake_$kind$exe"
    program cmake_$kind $kind
done

# The runs.
if [ "$target" = win64 ]; then
    # Where Wine runs: a probe that needs no DLL first, then the programs,
    # which find the DLL where it was installed (bin/).
    "${cc[@]}" -x c - -o "$work/probe.exe" <<<'#include <stdio.h>
int main(void) { puts("hello"); return 0; }'
    . "$src/tests/win64/wine64.sh"
    status=0
    wine64_start "$work/wine" "$work/probe.exe" || status=$?
    if [ $status -ne 0 ]; then
        echo "(built, installed and checked; not run)"
        exit $status
    fi
    # The C++ programs load their compiler's runtime DLLs, as their
    # users' do, from the compiler's folders.
    runtime=()
    for dll in libstdc++-6.dll libwinpthread-1.dll; do
        runtime+=("$(windows_path "$(dirname "$("${cxx[@]}" -print-file-name=$dll)")")")
    done
    export WINEPATH="$(windows_path "$prefix/bin");${runtime[0]};${runtime[1]}"
    run=(wine64_run)
fi
for file in "${programs[@]}"; do
    if ! out=$("${run[@]}" "$file" 2>&1); then
        fail "${file##*/}: $out"
    fi
    out=$(tr -d '\r' <<<"$out")
    case $out in ok:*) ;; *) fail "${file##*/}: $out" ;; esac
    echo "${file##*/}: $out"
done
echo "library alone ($target): built, installed, checked and used by ${#programs[@]} programs"
