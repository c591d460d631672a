#!/usr/bin/python3
"""One-off: a worst-case file (tests/worst_cases/FAMILY.wc) as a case file:
its comment and blank lines kept, each case line replaced by the line that
`convert print-worst` writes for it, in order.

  convert_worst.py FAMILY CONVERT > cases/worst/FAMILY.cases
"""
import subprocess
import sys

family, convert = sys.argv[1:3]
path = f"tests/worst_cases/{family}.wc"
lines = subprocess.run([convert, "print-worst", path], check=True, capture_output=True, text=True).stdout.splitlines()
used = 0
for raw in open(path).read().splitlines():
    if raw.split("#")[0].strip():
        print(lines[used])
        used += 1
    else:
        print(raw)
if used != len(lines):
    sys.exit(f"{family}: {used} case lines, {len(lines)} printed")
