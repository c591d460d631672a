#!/usr/bin/env bash
# The R package as CRAN would check it, offline: `R CMD build` of r/ into
# WORK, then `R CMD check --as-cran --no-manual` on the tarball. CTest runs
# it once per compiler setting:
#
#   check.sh ROOT WORK gcc|clang|baseline|portable
#
#   gcc       R's own compiler and flags;
#   clang     clang++ in place of R's C++20 compiler (a user Makevars file,
#             as ~/.R/Makevars would set it);
#   baseline  R's compiler, the tests run with KAV_FORMS=baseline: the
#             x86-64 column forms without the vector ones, as a processor
#             without AVX2 runs them;
#   portable  R's compiler with KAVWUMOD_PORTABLE defined: the library's
#             portable column forms, those of processors other than x86-64.
# Passes when the check ends without an ERROR or a WARNING; any NOTE is
# shown.
set -euo pipefail
root=$(cd "$1" && pwd) work=$2 mode=$3
rm -rf "$work"
mkdir -p "$work/repo/src/contrib"
work=$(cd "$work" && pwd)

# No network: an empty local repository for the checks that ask one.
: > "$work/repo/src/contrib/PACKAGES"
echo "options(repos = c(CRAN = 'file://$work/repo'))" > "$work/Rprofile"
export R_PROFILE=$work/Rprofile R_PROFILE_USER=$work/Rprofile
export _R_CHECK_CRAN_INCOMING_REMOTE_=false _R_CHECK_SYSTEM_CLOCK_=false
export R_LIBS_USER=$work/library
mkdir -p "$R_LIBS_USER"

: > "$work/Makevars"
case $mode in
    gcc) ;;
    clang) echo 'CXX20 = clang++' >> "$work/Makevars" ;;
    baseline) export KAV_FORMS=baseline ;;
    portable) echo 'CPPFLAGS = -DKAVWUMOD_PORTABLE' >> "$work/Makevars" ;;
    *) echo "check.sh: unknown mode $mode" >&2; exit 2 ;;
esac
export R_MAKEVARS_USER=$work/Makevars

cd "$work"
R CMD build --no-manual "$root/r"
tarball=$(ls kavwumod_*.tar.gz)
status=0
R CMD check --as-cran --no-manual "$tarball" || status=$?
log=kavwumod.Rcheck/00check.log
[ -f "$log" ] || { echo "check.sh: no $log" >&2; exit 1; }
# The compiler the package was built with, from the install log.
grep -m1 -E '^(g\+\+|clang\+\+|c\+\+)' kavwumod.Rcheck/00install.out || true
echo "--- $mode: notes, warnings and errors of $log"
awk '/\.\.\. (NOTE|WARNING|ERROR)$/ { show = 1 } /^\* / && !/\.\.\. (NOTE|WARNING|ERROR)$/ { show = 0 } show' "$log"
tail -n 1 "$log"
if [ "$status" -ne 0 ] || grep -qE '^Status:.*(ERROR|WARNING)' "$log"; then
    for f in kavwumod.Rcheck/tests/testthat.Rout.fail kavwumod.Rcheck/00install.out; do
        [ -f "$f" ] && { echo "--- $f"; tail -n 60 "$f"; }
    done
    exit 1
fi
