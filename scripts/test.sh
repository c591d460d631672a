#!/usr/bin/env bash
# Installs, builds, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
cd build
# Two tests at a time: the machines have two processors, and the longest
# tests (the R checks, the sanitized build, the differential runs) are
# independent of each other.
ctest --output-on-failure --timeout 3000 -j "$(nproc)"
