#!/usr/bin/env bash
# The Python package's tests as CTest runs them: the package installed into a
# fresh virtual environment in WORK_DIR (python/make_venv.sh), then pytest.
#
#   run_tests.sh SOURCE_DIR WORK_DIR CASES_PROGRAM C_LIBRARY [pytest options]
set -euo pipefail
src=$1 work=$2
export KAVWUMOD_CASES_PROGRAM=$3 KAVWUMOD_C_LIBRARY=$4
shift 4
bash "$src/python/make_venv.sh" "$src" "$work"
cd "$work"
export PYTHONDONTWRITEBYTECODE=1
exec "$work/venv/bin/python" -m pytest -p no:cacheprovider -q -W error::RuntimeWarning "$src/python/tests" "$@"
