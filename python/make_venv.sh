#!/usr/bin/env bash
# A virtual environment with the package installed, as the README installs
# it, in WORK_DIR/venv: Debian's interpreter, with its numpy, pandas, pytest,
# hypothesis, Dask and xarray visible.
#
#   make_venv.sh SOURCE_DIR WORK_DIR
#
# The package is built from a copy of python/ in WORK_DIR/package, so that
# the build leaves nothing in the source tree; KAVWUMOD_ROOT tells setup.py
# where the C library's sources are.
set -euo pipefail
src=$1 work=$2
rm -rf "$work/venv" "$work/package"
mkdir -p "$work/package"
/usr/bin/python3 -m venv --system-site-packages "$work/venv"
cp -r "$src/python/pyproject.toml" "$src/python/setup.py" "$src/python/ext" "$src/python/src" "$work/package/"
rm -rf "$work/package/src/"*.egg-info
KAVWUMOD_ROOT=$src "$work/venv/bin/pip" install --quiet --no-build-isolation --no-cache-dir "$work/package"
