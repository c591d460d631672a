#!/usr/bin/env bash
# Installs and builds only what it needs (scripts/install-deps.sh --demo,
# scripts/build.sh --demo), and runs kavhost on a short demonstration, first
# on the 32-bit library, then on the native one.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --demo
bash scripts/build.sh --demo
demo='sqrt 2
recip -0.0
round 2.675 0.01
round -0.3
mod 6.7E19 7
ceil 2.9999999999995
snap 8192.000000000002
trunc_len 3.14159 4
round 1 0'
echo "== kavwumod.dll (32-bit, in the 32-bit test host) =="
printf '%s\n' "$demo" | build/host/kavhost
echo "== libkavwumod.so (native) =="
printf '%s\n' "$demo" | build/host/kavhost --native
