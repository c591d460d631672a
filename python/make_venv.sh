#!/usr/bin/env bash
# A virtual environment with the package installed, as the README installs
# it, in WORK_DIR/venv: Debian's interpreter, with its numpy, pandas, pytest,
# hypothesis, Dask and xarray visible.
#
#   make_venv.sh SOURCE_DIR WORK_DIR
#
# The build writes nothing into the source tree (python/setup.py builds in a
# temporary folder).
set -euo pipefail
src=$1 work=$2
rm -rf "$work/venv"
mkdir -p "$work"
/usr/bin/python3 -m venv --system-site-packages "$work/venv"
"$work/venv/bin/pip" install --quiet --no-build-isolation --no-cache-dir "$src/python"
