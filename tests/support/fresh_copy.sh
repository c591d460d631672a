#!/usr/bin/env bash
# A copy of the source tree as a fresh clone of it would be if everything
# were committed: the files git tracks or would add (not those it ignores),
# symbolic links kept, made a git repository of one commit, so that
# `git status --porcelain` there lists whatever a later step leaves.
#
#   tests/support/fresh_copy.sh ROOT DEST
set -euo pipefail
root=$(cd "$1" && pwd) dest=$2
mkdir -p "$dest"
git -C "$root" ls-files -z --cached --others --exclude-standard \
    | (cd "$root" && while IFS= read -r -d '' f; do if [ -e "$f" ] || [ -L "$f" ]; then printf '%s\0' "$f"; fi; done) \
    | tar -C "$root" --null -T - -cf - | tar -C "$dest" -xf -
cd "$dest"
git init -q
git add -A
git -c user.name=test -c user.email=test@example.org commit -qm "a copy of $root"
