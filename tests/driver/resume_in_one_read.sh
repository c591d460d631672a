#!/usr/bin/env bash
# A driver asked to go back ("quit") with its "resume" line in the same read
# must still find that line, answer "ready N" and serve what follows.
#   resume_in_one_read.sh [EMULATOR...] DRIVER MODULE
set -u
module=${*: -1}
driver=("${@:1:$#-1}")
want=$'hello\nready\nready 7\nresult 1 0 3FF0000000000000 00 0000 037F 0 -\nready 8'
got=$(printf 'quit\nresume 7\nbatch 1\ncall 1 1 BFF0000000000000 0000000000000000 1 00 037F 0\nquit\nresume 8\n' |
      timeout 60 "${driver[@]}" --module="$module" | grep -v '^note ')
if [[ "$got" != "$want" ]]; then
    printf 'expected:\n%s\ngot:\n%s\n' "$want" "$got" >&2
    exit 1
fi
