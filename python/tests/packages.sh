#!/usr/bin/env bash
# The package made and installed as a Python user does, in a copy of the
# tree (tests/support/fresh_copy.sh):
#
#   /usr/bin/python3 -m build --no-isolation python
#   pip install --no-build-isolation python/dist/kavwumod-VERSION.tar.gz
#   pip install --no-build-isolation python/dist/kavwumod-VERSION-*.whl
#   pip install --no-build-isolation -e python
#   pip install --no-build-isolation ./python
#
# each pip into a fresh virtual environment (--system-site-packages, for
# Debian's numpy, pandas and pytest), the package's tests run on each but
# the last (CTest's `python` runs them on that one), and the sdist must hold
# every file it compiles: it is unpacked alone and built there. None of them
# may leave in the tree anything git would list.
#
#   packages.sh SOURCE_DIR WORK_DIR CASES C_LIBRARY
set -euo pipefail
root=$(cd "$1" && pwd) work=$2
export KAVWUMOD_CASES=$3 KAVWUMOD_C_LIBRARY=$4
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
export PYTHONDONTWRITEBYTECODE=1 PIP_CACHE_DIR=$work/pip-cache PIP_DISABLE_PIP_VERSION_CHECK=1
version=$(sed -n 's/^version = "\(.*\)"/\1/p' "$root/python/pyproject.toml")

tree=$work/tree
bash "$root/tests/support/fresh_copy.sh" "$root" "$tree"
cd "$tree"

run() {
    echo "=== $*"
    "$@" > "$work/last.log" 2>&1 || { tail -n 40 "$work/last.log"; echo "FAILED: $*"; exit 1; }
}
# A fresh environment WORK/venv-NAME with the package installed by ARGS,
# which must import it from FROM (the environment, or the tree for an
# editable install).
install() {
    local name=$1 from=$2 venv=$work/venv-$1
    shift 2
    /usr/bin/python3 -m venv --system-site-packages "$venv"
    run "$venv/bin/pip" install --no-build-isolation "$@"
    (cd "$work" && FROM=$from "$venv/bin/python" -c "
import os, kavwumod
print('$name: kavwumod from', kavwumod.__file__)
assert kavwumod.__file__.startswith(os.environ['FROM'] + '/'), 'not from ' + os.environ['FROM']")
}
tests() {
    echo "--- the package's tests on $1"
    (cd "$work" && "$work/venv-$1/bin/python" -m pytest -p no:cacheprovider -q -W error::RuntimeWarning \
        "$tree/python/tests" > "$work/tests-$1.log" 2>&1) || { tail -n 60 "$work/tests-$1.log"; echo "FAILED: tests on $1"; exit 1; }
    tail -n 1 "$work/tests-$1.log"
}

run /usr/bin/python3 -m build --no-isolation python
sdist=python/dist/kavwumod-$version.tar.gz
wheel=$(ls python/dist/kavwumod-"$version"-*.whl)
# The sdist alone: unpacked outside the tree, it must build a wheel.
mkdir "$work/sdist"
tar -C "$work/sdist" -xzf "$sdist"
(cd "$work/sdist/kavwumod-$version" && run /usr/bin/python3 -m build --no-isolation --wheel --outdir "$work/sdist/dist" .)
echo "the sdist builds alone: $(cd "$work/sdist/dist" && ls)"

install sdist "$work/venv-sdist" "$sdist"
tests sdist
install wheel "$work/venv-wheel" "$wheel"
tests wheel
install editable "$tree/python/src" -e python
tests editable
install tree "$work/venv-tree" ./python

left=$(git status --porcelain)
if [ -n "$left" ]; then
    echo "$left"
    echo "FAILED: the build and the installs left the files above in the tree" >&2
    exit 1
fi
echo "nothing left in the tree but what git ignores: $(git status --porcelain --ignored | tr '\n' ' ')"
