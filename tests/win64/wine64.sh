# Sourced by the scripts that run 64-bit Windows programs under Wine: a fresh
# 64-bit prefix, offline, and the loader that runs them.
#
#   wine64_start WORK PROBE   boots a prefix in WORK/prefix and runs PROBE
#                             (a program that needs no DLL beyond the
#                             system's and prints "hello"); returns 77 with
#                             the reason on standard output where Wine cannot
#                             run 64-bit programs here, else 0
#   wine64_run PROGRAM ARGS   runs a program in that prefix
#   windows_path PATH         a Unix path as Wine sees it (drive Z: is the root)
#
# The loader is Debian's 64-bit one (wine64, which is not on PATH), so that
# nothing 32-bit is needed; `wine` where it is missing.

windows_path() { printf 'Z:%s' "${1//\//\\}"; }

wine64_tail() { tail -n 15 "$1" 2>/dev/null | tr -d '\r'; }

wine64_run() { timeout 600 "$KAV_WINE64" "$@"; }

wine64_stop() { timeout 30 wineserver -k >/dev/null 2>&1 || true; }

wine64_start() {
    local work=$1 probe=$2 status
    if command -v wine64 >/dev/null; then
        KAV_WINE64=$(command -v wine64)
    elif [ -x /usr/lib/wine/wine64 ]; then
        KAV_WINE64=/usr/lib/wine/wine64
    elif command -v wine >/dev/null; then
        KAV_WINE64=$(command -v wine)
    else
        echo "SKIPPED: wine is not installed (Debian: wine64, with wine and wine32)"
        return 77
    fi
    if ! command -v wineserver >/dev/null; then
        echo "SKIPPED: wineserver is not installed"
        return 77
    fi
    export WINEPREFIX=$work/prefix WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml=" WINEDEBUG=-all
    unset DISPLAY WAYLAND_DISPLAY
    mkdir -p "$work"
    rm -rf "$WINEPREFIX"
    trap wine64_stop EXIT
    timeout 300 "$KAV_WINE64" wineboot --init >"$work/wineboot.log" 2>&1
    status=$?
    timeout 120 wineserver -w >/dev/null 2>&1
    if [ $status -ne 0 ]; then
        echo "SKIPPED: Wine cannot start here ($KAV_WINE64 wineboot --init, exit $status): $(wine64_tail "$work/wineboot.log")"
        return 77
    fi
    wine64_run "$probe" >"$work/probe.out" 2>"$work/probe.err"
    status=$?
    if ! tr -d '\r' <"$work/probe.out" | grep -qx hello; then
        echo "SKIPPED: Wine does not run 64-bit programs here ($KAV_WINE64, exit $status): $(wine64_tail "$work/probe.err")"
        return 77
    fi
    echo "Wine: $KAV_WINE64 ($("$KAV_WINE64" --version 2>/dev/null)), prefix $WINEPREFIX"
}
