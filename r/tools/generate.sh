#!/usr/bin/env bash
# The parts of the R package (r/) made from the rest of the tree. They are
# kept in git, so that r/ is a package as it stands: `R CMD INSTALL r`,
# `R CMD build r` and remotes::install_local("r") need nothing but R and a
# C++ compiler.
#
#   generate.sh ROOT R_DATA            rewrites them in ROOT/r
#   generate.sh --check ROOT R_DATA WORK
#                                      writes them into a copy of ROOT/r in
#                                      WORK and fails on any difference
#
# ROOT is the kavwumod source tree; R_DATA the program built from
# r/tools/r_data.cpp by CMake (`cmake --build build --target r_generate` runs
# this script; CTest's r_generated runs it with --check). It writes:
#   src/kav/            a symbolic link to each of the library's sources of
#                       api/sources.txt and each header that they and the
#                       package's own src/*.cpp and src/*.h include (so the
#                       code has one copy, in the tree, and R CMD build
#                       stores the files the links name);
#   src/lib_*.cpp       one per source, including it for the processors
#                       sources.txt names (src/forms.h decides);
#   src/Makevars        tools/Makevars.in with those sources' objects and
#                       rules (each with its arithmetic model's folder);
#   R/functions.R       the R functions not written by hand (r_data wrappers);
#   tests/testthat/data/cases/conformance/*.cases, cases/worst/*.cases
#                       links to the case files (the conformance tables and
#                       the worst cases) of ROOT/cases;
#   tests/testthat/data/random.tsv
#                       the random agreement test's seed, operand count and
#                       the digests of the C library's results.
set -euo pipefail
check=false
if [ "${1:-}" = --check ]; then
    check=true
    shift
fi
root=$(cd "$1" && pwd) r_data=$2 seed=20261215 count=1000000

dest=$root/r
if "$check"; then
    work=$3
    rm -rf "$work"
    mkdir -p "$work"
    dest=$(cd "$work" && pwd)/r
    cp -a "$root/r" "$dest"
fi
rm -rf "$dest/src/kav" "$dest/src"/lib_*.cpp "$dest/src/Makevars" "$dest/R/functions.R" "$dest/tests/testthat/data"

# A symbolic link at DEST/LINK to ROOT/TARGET, relative, as it is made in
# ROOT/r (so that a copy made elsewhere for --check holds the same text).
link() {
    local at=$1 target=$2 up=""
    local depth=$(( $(tr -cd / <<<"r/$at" | wc -c) ))
    for (( ; depth > 0; depth-- )); do up=../$up; done
    mkdir -p "$(dirname "$dest/$at")"
    ln -s "$up$target" "$dest/$at"
}

# --- The library's sources ----------------------------------------------------
# The headers: those that the sources of api/sources.txt and the package's
# own src/*.cpp and src/*.h include, and those they include in turn, whatever
# the processor (so that the x86-64 and the portable builds both find
# theirs). A name without a folder is the file of that name beside the one
# that includes it, or in either arithmetic model's folder.
headers() {
    local -A seen=()
    local queue=("$@") file include found candidates
    while [ "${#queue[@]}" -gt 0 ]; do
        file=${queue[0]} queue=("${queue[@]:1}")
        while read -r include; do
            if [[ $include == */* ]]; then
                candidates=("$include" "include/$include")
            else
                candidates=("$(dirname "$file")/$include" numeric/arch/x87/"$include" numeric/arch/soft/"$include")
            fi
            for found in "${candidates[@]}"; do
                [ -f "$root/$found" ] || continue
                found=$(realpath -m --relative-to="$root" "$root/$found")
                if [ -z "${seen[$found]:-}" ]; then
                    seen[$found]=1
                    queue+=("$found")
                    echo "$found"
                fi
                [[ $include == */* ]] && break
            done
        done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]\([^">]*\)[">].*/\1/p' "$root/$file")
    done
}
sources=$(sed -n 's/^\([^#[:space:]][^[:space:]]*\.cpp\)[[:space:]].*/\1/p' "$root/api/sources.txt")
own=$(cd "$root" && ls r/src/*.cpp r/src/*.h | grep -v '^r/src/lib_')
# shellcheck disable=SC2086
for file in $( (cd "$root" && headers $sources $own) | grep -v '^r/' | sort -u) $sources; do
    link "src/kav/$file" "$file"
done
objects="" rules=""
while read -r source model processor; do
    case $source in ''|'#'*|options:) continue ;; esac
    wrapper=lib_$(echo "${source%.cpp}" | tr '/.' '__')
    # A processor P is forms.h's KAV_R_P; !P1,P2 (every processor but those)
    # is !KAV_R_P1 && !KAV_R_P2.
    macros=() test=""
    if [ -n "$processor" ]; then
        if ! [[ $processor =~ ^(!?)([A-Za-z0-9_]+(,[A-Za-z0-9_]+)*)$ ]] ||
            { [ -z "${BASH_REMATCH[1]}" ] && [[ $processor == *,* ]]; }; then
            echo "generate.sh: cannot read processor '$processor' in api/sources.txt (P, or !P1,P2,...)" >&2
            exit 1
        fi
        negation=${BASH_REMATCH[1]}
        IFS=, read -ra names <<<"${BASH_REMATCH[2]}"
        for name in "${names[@]}"; do
            macros+=("KAV_R_$name")
            test="${test:+$test && }${negation}KAV_R_$name"
        done
    fi
    {
        echo "// Generated by tools/generate.sh: $source, arithmetic model $model${processor:+, processor $processor}."
        if [ "${#macros[@]}" -gt 0 ]; then
            echo '#include "forms.h"'
            for macro in "${macros[@]}"; do
                echo "#ifndef $macro"
                echo "#error \"forms.h does not define $macro\""
                echo '#endif'
            done
            echo "#if $test"
        fi
        echo "#include \"kav/$source\""
        [ "${#macros[@]}" -eq 0 ] || echo '#endif'
    } > "$dest/src/$wrapper.cpp"
    objects="$objects $wrapper.o"
    rules="$rules$wrapper.o: $wrapper.cpp
	\$(CXX) \$(ALL_CPPFLAGS) -Ikav/numeric/arch/$model \$(ALL_CXXFLAGS) -c $wrapper.cpp -o \$@
"
done < <(sed -e 's/^options:.*//' "$root/api/sources.txt")
awk -v objects="${objects# }" -v rules="$rules" \
    '{ gsub(/@KAV_OBJECTS@/, objects); if ($0 == "@KAV_RULES@") printf "%s", rules; else print }' \
    "$dest/tools/Makevars.in" > "$dest/src/Makevars"

# --- The R functions made from the description of the functions ---------------------
# All but those written by hand in R/ (kav_round, with its digits, its
# unit by name and its unit-less form).
by_hand=$(sed -n 's/^\(kav_[A-Za-z0-9_.]*\) <- function.*/\1/p' "$dest"/R/*.R | paste -sd, -)
"$r_data" wrappers "$by_hand" > "$dest/R/functions.R"

# --- The tests' data ----------------------------------------------------------------
for file in $(cd "$root" && ls cases/conformance/*.cases cases/worst/*.cases); do
    link "tests/testthat/data/$file" "$file"
done
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$r_data" random "$seed" "$count" "$scratch" > "$scratch/variants.tsv"
{
    printf 'variant\tfunction\tsecond\tcount\tseed\tresult_md5\tstatus_md5\thead\n'
    while IFS=$'\t' read -r variant function second n s file head; do
        result_md5=$(md5sum < "$scratch/$file.result" | cut -c1-32)
        status_md5=$(md5sum < "$scratch/$file.status" | cut -c1-32)
        printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$variant" "$function" "$second" "$n" "$s" \
            "$result_md5" "$status_md5" "$head"
    done < "$scratch/variants.tsv"
} > "$dest/tests/testthat/data/random.tsv"

if "$check"; then
    if ! diff -r --no-dereference "$root/r" "$dest"; then
        echo "FAILED: r/ differs from what r/tools/generate.sh makes (above: r/, then what it makes);" \
            "cmake --build build --target r_generate rewrites it" >&2
        exit 1
    fi
    echo "r/ is what r/tools/generate.sh makes"
else
    echo "generate.sh: wrote r/'s generated parts; random agreement test: seed $seed, $count operands per variant"
fi
