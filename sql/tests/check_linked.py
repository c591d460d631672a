#!/usr/bin/env python3
"""Each SQL extension on its own, as its engine loads it.

    check_linked.py [--duckdb=FILE] [--sqlite=FILE] [--postgresql=FILE]

For each file: dlopen with RTLD_NOW succeeds (every symbol it needs binds
at once, as PostgreSQL loads a module), it needs no shared object beyond the
C library (the C library of kavwumod linked in, not libkavwumod_api.so; no
C++ runtime, no libgcc_s), it exports its engine's entry points and nothing
else (the kav_ names of the archive stay inside), and it leaves no symbol of
the C++ runtime or of kavwumod undefined. PostgreSQL's exports are held to
the link symbols its script (kavwumod--VERSION.sql beside it) names.
"""
import argparse
import ctypes
import glob
import os
import re
import subprocess
import sys

ALLOWED_NEEDED = {"libc.so.6", "libm.so.6", "ld-linux-x86-64.so.2", "ld-linux-aarch64.so.1"}


def run(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def dynamic_symbols(path, which):
    out = run("nm", "-D", which, path)
    return {line.split()[-1] for line in out.splitlines() if line.strip()}


def expected_exports(engine, path):
    if engine == "duckdb":
        return {"kavwumod_init_c_api"}
    if engine == "sqlite":
        return {"sqlite3_kavwumod_init"}
    scripts = glob.glob(os.path.join(os.path.dirname(path), "kavwumod--*.sql"))
    if len(scripts) != 1:
        raise SystemExit("check_linked.py: not one kavwumod--VERSION.sql beside %s: %s" % (path, scripts))
    with open(scripts[0]) as f:
        symbols = set(re.findall(r"'MODULE_PATHNAME', '(\w+)'", f.read()))
    return {"Pg_magic_func"} | symbols | {"pg_finfo_" + s for s in symbols}


def check(engine, path):
    problems = []
    try:
        ctypes.CDLL(os.path.abspath(path), mode=os.RTLD_NOW | os.RTLD_LOCAL)
    except OSError as e:
        problems.append("dlopen(RTLD_NOW) fails: %s" % e)
    needed = set(re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", run("readelf", "-d", path)))
    if needed - ALLOWED_NEEDED:
        problems.append("needs %s" % ", ".join(sorted(needed - ALLOWED_NEEDED)))
    defined = dynamic_symbols(path, "--defined-only")
    want = expected_exports(engine, path)
    if defined != want:
        if want - defined:
            problems.append("does not export %s" % ", ".join(sorted(want - defined)))
        if defined - want:
            problems.append("exports %s too" % ", ".join(sorted(defined - want)))
    undefined = dynamic_symbols(path, "--undefined-only")
    foreign = sorted(s for s in undefined if re.search(r"GLIBCXX|CXXABI|@GCC_|^_Z|^kav_", s))
    if foreign:
        problems.append("leaves undefined %s" % ", ".join(foreign))
    print("%s: %s: dlopen(RTLD_NOW) %s; needs %s; exports %d symbols; undefined: %s" % (
        engine, path, "fails" if any(p.startswith("dlopen") for p in problems) else "ok",
        ", ".join(sorted(needed)), len(defined), ", ".join(sorted(s for s in undefined if not s.startswith("_")))))
    for p in problems:
        print("FAILED: %s: %s" % (engine, p))
    return not problems


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    for engine in ("duckdb", "sqlite", "postgresql"):
        p.add_argument("--" + engine)
    args = p.parse_args()
    given = [(e, getattr(args, e)) for e in ("duckdb", "sqlite", "postgresql") if getattr(args, e)]
    results = [check(e, path) for e, path in given]
    print("%d passed, %d failed" % (results.count(True), results.count(False)))
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main())
