#!/usr/bin/env python3
"""sql/README.md's table of the functions, as the functions' list makes it.

    check_readme.py MAKE_SCRIPT README

The rows between the README's markers must be what `MAKE_SCRIPT readme`
prints (sql/functions.h and sql/descriptions.h); on a difference it shows
both, so that the table can be pasted back.
"""
import subprocess
import sys

BEGIN = "<!-- functions: made by build/sql/kavwumod_pg_make_script readme -->"
END = "<!-- end of functions -->"


def main():
    make_script, readme = sys.argv[1:3]
    want = subprocess.run([make_script, "readme"], check=True, capture_output=True, text=True).stdout.splitlines()
    with open(readme) as f:
        text = f.read()
    if BEGIN not in text or END not in text:
        print("FAILED: %s has no table between %r and %r" % (readme, BEGIN, END))
        return 1
    block = text.split(BEGIN, 1)[1].split(END, 1)[0].strip().splitlines()
    got = [line for line in block if line.startswith("| `")]
    if got != want:
        print("FAILED: the table of the functions in %s is not the list's; it should read:" % readme)
        print("\n".join(want))
        return 1
    print("%s: %d functions, as the list makes them" % (readme, len(want)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
