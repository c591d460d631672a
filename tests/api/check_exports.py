#!/usr/bin/python3
"""The shared C library exports exactly the functions of the description.

  check_exports.py --functions=PROGRAM --library=PATH [--imports=DLL,...]

PROGRAM is kav_function_list (the description as text). Every function of
the description is exported with its forms (kav_NAME, kav_NAME_n, and for
two operands kav_NAME_ns), beside kav_status_name, kav_version and
kav_decimal_unit, kav_column_row, and nothing else is: the header's entry
points and the description agree. PATH is an ELF shared library or a
Windows DLL; for a DLL, --imports names the only DLLs its import table may
list (the system's).
"""

import argparse
import csv
import subprocess
import sys

import pefile


def described_exports(program):
    rows = csv.DictReader(subprocess.run([program], check=True, capture_output=True, text=True).stdout.splitlines(),
                          delimiter="\t")
    names = {"kav_status_name", "kav_version", "kav_decimal_unit", "kav_column_row"}
    for row in rows:
        c = "kav_" + row["name"]
        names |= {c, c + "_n"}
        if row["most"] == "2":
            names.add(c + "_ns")
    return names


# nm's letters for code: a function, or one whose code the loader picks for the
# processor (an indirect function).
CODE = {"T", "i"}


def exported(library):
    """The names of the exported functions, and the lines of anything else."""
    if library.lower().endswith(".dll"):
        pe = pefile.PE(library)
        symbols = pe.DIRECTORY_ENTRY_EXPORT.symbols if hasattr(pe, "DIRECTORY_ENTRY_EXPORT") else []
        names = {s.name.decode() for s in symbols if s.name is not None and s.forwarder is None}
        others = ["ordinal %d%s" % (s.ordinal, " forwarded" if s.forwarder else "")
                  for s in symbols if s.name is None or s.forwarder is not None]
        return names, others
    out = subprocess.run(["nm", "-D", "--defined-only", library], check=True, capture_output=True, text=True).stdout
    lines = [line.split() for line in out.splitlines()]
    return {f[-1] for f in lines if f[1] in CODE}, [" ".join(f) for f in lines if f[1] not in CODE]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--functions", required=True)
    parser.add_argument("--library", required=True)
    parser.add_argument("--imports", help="for a DLL: the DLLs its import table may list, separated by commas")
    args = parser.parse_args()
    expected = described_exports(args.functions)
    actual, others = exported(args.library)
    ok = True
    if args.imports is not None:
        allowed = {name.lower() for name in args.imports.split(",")}
        pe = pefile.PE(args.library)
        imports = [i.dll.decode() for i in getattr(pe, "DIRECTORY_ENTRY_IMPORT", [])]
        for name in imports:
            if name.lower() not in allowed:
                print("imports a DLL beyond the system's: " + name)
                ok = False
        print("imports: " + (", ".join(imports) or "none"))
    for name in sorted(expected - actual):
        print("not exported: " + name)
        ok = False
    for name in sorted(actual - expected):
        print("exported but not described: " + name)
        ok = False
    for line in others:
        print("exported, not a function: " + line)
        ok = False
    if ok:
        print("%d exports, as described" % len(actual))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
