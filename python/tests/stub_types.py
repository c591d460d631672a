#!/usr/bin/python3
"""The package's type stub (python/src/kavwumod/__init__.pyi) under mypy, on
the README's Python examples as a user writes them and on calls whose types
the stub must keep.

  stub_types.py ROOT WORK

The README's `pycon` blocks are one program (each builds on the ones before),
each of its `python` blocks a program of its own; they must type-check as
they stand. TYPED holds what the stub promises: a number gives a
numpy.float64, a companion a pair, and calls that cannot run are errors
(each marked `# type: ignore[code]`, so that --warn-unused-ignores fails the
check if the stub stops seeing the error). The packages the examples use
besides numpy and kavwumod (pandas, Dask, distributed, pyspark) are not
followed: their values are Any. Needs Debian's mypy (python3-mypy).
"""
import re
import sys
from pathlib import Path

TYPED = '''\
from typing import Any, Literal, assert_type

import numpy as np

import kavwumod

assert_type(kavwumod.floor(2.9999999999995), np.float64)
assert_type(kavwumod.round_unit(2.675, 0.01), np.float64)
assert_type(kavwumod.round_decimals(2.675, 2), np.float64)
assert_type(kavwumod.round(2.675, 2), np.float64)
assert_type(kavwumod.sqrt_status(2.0), tuple[np.float64, np.int32])
assert_type(kavwumod.trunc_len_status(3.14159, 4), tuple[np.float64, np.int32])
assert_type(kavwumod.round_status(2.675, 2), tuple[np.float64, np.int32])
assert_type(kavwumod.floor([2.5, None, "3.5"]), Any)
assert_type(kavwumod.mod.nin, Literal[2])
assert_type(kavwumod.sqrt.__name__, str)
result, status = kavwumod.sqrt_status(np.array([4.0, -1.0]))
names = [kavwumod.Status(s).name for s in status]
code: int = kavwumod.Status.INVALID_ARGUMENT
text: str = kavwumod.status_name(code) + kavwumod.library_version() + kavwumod.__version__
table = kavwumod.mod.outer([1.0, 2.0], [3.0])

kavwumod.mod(7.0)  # type: ignore[call-overload]
kavwumod.floor(1.0, None, 2.0)  # type: ignore[call-overload]
kavwumod.sqrt_status.outer([1.0], [2.0])  # type: ignore[attr-defined]
kavwumod.round_unit.nosuch  # type: ignore[attr-defined]
'''

NOT_FOLLOWED = ["pandas", "dask", "distributed", "pyspark"]


def readme_programs(readme):
    """The README's Python examples: the pycon blocks as one program, each
    python block as one."""
    pycon, programs = [], []
    for kind, body in re.findall(r"```(pycon|python)\n(.*?)```", readme, re.S):
        if kind == "python":
            programs.append(body)
            continue
        for line in body.splitlines():
            if line.startswith((">>> ", "... ")):
                pycon.append(line[4:])
            elif line in (">>>", "..."):
                pycon.append("")
    return ["\n".join(pycon) + "\n"] + programs


def main():
    root, work = Path(sys.argv[1]).resolve(), Path(sys.argv[2]).resolve()
    try:
        from mypy import api
    except ImportError:
        print("stub_types.py: mypy is missing: install Debian's python3-mypy (scripts/install-deps.sh does)")
        return 1
    work.mkdir(parents=True, exist_ok=True)
    for old in work.glob("*.py"):
        old.unlink()
    files = []
    for i, program in enumerate(readme_programs((root / "README.md").read_text()) + [TYPED]):
        name = "typed.py" if program is TYPED else f"readme_{i}.py"
        (work / name).write_text(program)
        files.append(str(work / name))
    sections = "".join(f"\n[mypy-{name}.*]\nfollow_imports = skip\nignore_missing_imports = True\n"
                       for name in NOT_FOLLOWED)
    (work / "mypy.ini").write_text(f"[mypy]\nmypy_path = {root / 'python' / 'src'}\nwarn_unused_ignores = True\n"
                                   f"cache_dir = {work / 'cache'}\n{sections}")
    out, err, status = api.run(["--config-file", str(work / "mypy.ini"), "--scripts-are-modules"] + files)
    sys.stdout.write(out + err)
    if status == 0:
        print(f"stub_types.py: the stub types the README's {len(files) - 1} Python programs and {files[-1]}")
    return status


if __name__ == "__main__":
    sys.exit(main())
