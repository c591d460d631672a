#!/usr/bin/env bash
# The R package installed as R users install it, from a fresh copy of the
# tree with only R and a C++ compiler on PATH (no CMake, no Python):
#
#   R CMD INSTALL r
#   Rscript -e 'remotes::install_local("r")'
#   R CMD build r && R CMD INSTALL kavwumod_VERSION.tar.gz
#
# each into a library of its own, loaded and called from there; the copy is
# a git repository, and none of them may leave in it anything git would
# list. Then a copy as a clone without symbolic links makes it (each link a
# file naming its target, as git's core.symlinks off, Windows' default,
# leaves them): configure.win, which R runs there, must refuse a package
# built from it as it is, and make it whole when run in the clone, after
# which both R CMD INSTALL r and R CMD build r work.
#
#   install_recipes.sh ROOT WORK
set -euo pipefail
root=$(cd "$1" && pwd) work=$2
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
version=$(sed -n 's/^Version: *//p' "$root/r/DESCRIPTION")

# The files git would commit from ROOT as it is now (so that this checks
# the working tree, not only the last commit).
bash "$root/tests/support/fresh_copy.sh" "$root" "$work/clone"

# PATH: the system's programs less CMake and Python.
mkdir "$work/bin"
for program in /usr/bin/* /bin/*; do
    name=${program##*/}
    case $name in cmake|ctest|cpack|ccmake|python*|pip*|pydoc*) continue ;; esac
    [ -e "$work/bin/$name" ] || ln -s "$program" "$work/bin/$name"
done
export PATH=$work/bin
for tool in cmake python3 python; do
    if command -v "$tool" >/dev/null; then echo "FAILED: $tool is on PATH" >&2; exit 1; fi
done
echo "PATH holds R ($(command -v R)) and $(R CMD config CXX20), no cmake, no python"

# No network: an empty repository for anything that would ask one.
mkdir -p "$work/repo/src/contrib"
: > "$work/repo/src/contrib/PACKAGES"
echo "options(repos = c(CRAN = 'file://$work/repo'))" > "$work/Rprofile"
export R_PROFILE_USER=$work/Rprofile R_LIBS_USER=$work/no-user-library

# Runs a recipe with R_LIBS=WORK/lib-NAME, then calls the package from there.
recipe() {
    local name=$1 lib=$work/lib-$1
    shift
    mkdir -p "$lib"
    echo "=== $name: $*"
    R_LIBS=$lib "$@" > "$work/$name.log" 2>&1 || { tail -n 40 "$work/$name.log"; echo "FAILED: $name"; exit 1; }
    R_LIBS=$lib Rscript -e "library(kavwumod, lib.loc = '$lib')" \
        -e 'stopifnot(identical(kav_round(2.675, 2), 2.68), identical(kav_floor(c(-0.5, 3)), c(-1, 3)))' \
        -e "cat('$name: kavwumod', format(packageVersion('kavwumod')), 'from', find.package('kavwumod'), '\\n')"
}
untracked() {
    local left
    left=$(git -C "$1" status --porcelain)
    if [ -n "$left" ]; then
        echo "$left"
        echo "FAILED: the recipes left the files above in $1" >&2
        exit 1
    fi
}

cd "$work/clone"
recipe install R CMD INSTALL r
recipe remotes Rscript -e 'remotes::install_local("r")'
recipe build sh -c "R CMD build r && R CMD INSTALL kavwumod_$version.tar.gz"
untracked "$work/clone"

# --- A clone without symbolic links ------------------------------------------------
bash "$root/tests/support/fresh_copy.sh" "$root" "$work/nolinks"
cd "$work/nolinks"
links=0
while IFS= read -r -d '' l; do
    target=$(readlink "$l")
    rm "$l"
    printf '%s' "$target" > "$l"
    links=$((links + 1))
done < <(find . -type l -print0)
echo "=== a clone without symbolic links: $links links made files naming their targets"
mkdir "$work/unmended"
(cd "$work/unmended" && R CMD build "$work/nolinks/r" > build.log 2>&1 && tar xzf "kavwumod_$version.tar.gz")
if (cd "$work/unmended/kavwumod" && sh ./configure.win 2> ../configure.err); then
    echo "FAILED: configure.win took a package built from a clone without symbolic links" >&2
    exit 1
fi
grep -q 'core.symlinks=true' "$work/unmended/configure.err" || { cat "$work/unmended/configure.err"; exit 1; }
echo "configure.win refuses the package built from it before: $(head -c 100 "$work/unmended/configure.err")..."
(cd r && sh ./configure.win)
recipe nolinks-install R CMD INSTALL r
recipe nolinks-build sh -c "R CMD build r && R CMD INSTALL kavwumod_$version.tar.gz"
echo "every recipe installed a working package"
