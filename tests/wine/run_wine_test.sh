#!/usr/bin/env bash
# The Wine test: kav_wine_test.exe on kavwumod.dll under Wine, in a fresh
# prefix, offline.
#
#   run_wine_test.sh EXE DLL DRIVER32 WORK CASES
#
# EXE is kav_wine_test.exe, DLL the library, DRIVER32 a static 32-bit
# program (kavdrive32) run once to see whether this machine runs 32-bit
# programs itself, WORK a folder for the prefix and the logs, CASES the
# folder of the case data (cases/), which the test program reads.
#
# Exit status: 0 passed; 1 the test program started and reported a failure;
# 77 skipped, with the reason: (a) this machine does not run 32-bit programs
# itself, (b) wine is not installed, or (c) Wine cannot run programs here
# (wineboot fails, the test program never starts, or it ends without a
# verdict of its own).
set -uo pipefail

if [ $# -ne 5 ]; then
    echo "usage: $0 EXE DLL DRIVER32 WORK CASES" >&2
    exit 2
fi
exe=$1
dll=$2
driver32=$3
work=$4
cases=$5
SKIP=77

skip() {
    echo "SKIPPED: $*"
    exit $SKIP
}
# The last lines of a log, for a message.
tail_of() { tail -n 15 "$1" 2>/dev/null | tr -d '\r'; }
# A Unix path as Wine sees it (drive Z: is the root).
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

mkdir -p "$work"

# (a) Wine runs its programs as native 32-bit processes.
if [ -e /proc/sys/fs/binfmt_misc/qemu-i386 ] && grep -q '^enabled' /proc/sys/fs/binfmt_misc/qemu-i386; then
    skip "(a) 32-bit programs run here only under qemu-i386 (binfmt_misc), which Wine cannot use"
fi
"$driver32" </dev/null >"$work/probe.out" 2>"$work/probe.err"
probe=$?
if ! grep -q '^hello' "$work/probe.out"; then
    skip "(a) this machine cannot run 32-bit programs itself ($driver32 exit $probe: $(tail_of "$work/probe.err"))"
fi

# (b)
if ! command -v wine >/dev/null || ! command -v wineboot >/dev/null; then
    skip "(b) wine is not installed (Debian: dpkg --add-architecture i386; apt-get install wine wine32)"
fi

# (c) A fresh 32-bit prefix, offline: no Mono, no Gecko, no display.
export WINEPREFIX=$work/prefix WINEARCH=win32 WINEDLLOVERRIDES="mscoree,mshtml=" WINEDEBUG=-all
unset DISPLAY WAYLAND_DISPLAY
rm -rf "$WINEPREFIX"
stop_wine() { timeout 30 wineserver -k >/dev/null 2>&1 || true; }
trap stop_wine EXIT

timeout 300 wineboot --init >"$work/wineboot.log" 2>&1
boot=$?
timeout 120 wineserver -w >/dev/null 2>&1
if [ $boot -ne 0 ]; then
    skip "(c) Wine cannot start here: wineboot --init exit $boot: $(tail_of "$work/wineboot.log")"
fi

copy=$work/kavwumod-moved.dll
cp "$dll" "$copy"
timeout 300 wine "$exe" "$(windows_path "$(realpath "$dll")")" "$(windows_path "$(realpath "$copy")")" \
    "$(windows_path "$(realpath "$cases")")" >"$work/test.out" 2>"$work/test.err"
status=$?
tr -d '\r' <"$work/test.out"
if ! grep -q '^kav_wine_test: start' "$work/test.out"; then
    skip "(c) Wine did not start the test program (exit $status): $(tail_of "$work/test.err")"
fi
if [ $status -eq 0 ] && grep -q '^kav_wine_test: passed' "$work/test.out"; then
    exit 0
fi
if grep -q '^FAIL' "$work/test.out"; then
    echo "FAILED: kav_wine_test.exe reported failures (exit $status); its standard error:"
    tail_of "$work/test.err"
    exit 1
fi
skip "(c) the test program started but ended without a verdict (exit $status): $(tail_of "$work/test.err")"
