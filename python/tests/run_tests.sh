#!/usr/bin/env bash
# The Python package's tests as CTest runs them: the package installed into a
# fresh virtual environment in WORK_DIR (python/make_venv.sh), then pytest.
#
#   run_tests.sh SOURCE_DIR WORK_DIR CASES C_LIBRARY [pytest options]
#
# CASES is the folder of the case data (SOURCE_DIR/cases).
set -euo pipefail
src=$1 work=$2
export KAVWUMOD_CASES=$3 KAVWUMOD_C_LIBRARY=$4
shift 4
bash "$src/python/make_venv.sh" "$src" "$work"
cd "$work"
export PYTHONDONTWRITEBYTECODE=1
exec "$work/venv/bin/python" -m pytest -p no:cacheprovider -q -W error::RuntimeWarning "$src/python/tests" "$@"
