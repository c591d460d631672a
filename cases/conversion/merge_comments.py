#!/usr/bin/python3
"""One-off: the case lines that `convert print TABLE` writes, with the comments
of the table's C++ source (tests/conformance/TABLE_cases.cpp) put back before
the entries they stood before, and HEADER (a file) on top.

  merge_comments.py TABLE CONVERT HEADER > cases/conformance/TABLE.cases
"""
import re
import subprocess
import sys

WEIGHT = {"ROW(": 4, "BIG_ROW(": 4, "MISSING_ROW(": 4}
ONE = ("{\"", "ONE(", "TWO(", "LEN(", "BAD(", "MOD(")

table, convert, header = sys.argv[1:4]
lines = subprocess.run([convert, "print", table], check=True, capture_output=True, text=True).stdout.splitlines()
source = open(f"tests/conformance/{table}_cases.cpp").read()
block = re.search(r"constexpr Case CASES\[\] = \{\n(.*?)\n\};", source, re.S).group(1)
out = [open(header).read().rstrip("\n"), ""]
used = 0
for raw in block.splitlines():
    text = raw.strip()
    if not text:
        out.append("")
    elif text.startswith("//"):
        out.append("# " + text[2:].strip())
    else:
        weight = next((w for start, w in WEIGHT.items() if text.startswith(start)), None)
        if weight is None and text.startswith(ONE):
            weight = 1
        if weight is None:
            continue  # the rest of an entry that spans lines
        out.extend(lines[used:used + weight])
        used += weight
if used != len(lines):
    sys.exit(f"{table}: {used} entries placed, {len(lines)} printed")
print("\n".join(out))
