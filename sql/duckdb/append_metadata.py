#!/usr/bin/env python3
"""Makes a DuckDB extension file: the shared object with DuckDB's footer.

    append_metadata.py --platform=linux_amd64 --version=v1.1.0 SHARED_OBJECT EXTENSION

DuckDB reads the last 512 bytes of an extension before it loads it: 256
bytes of metadata, eight fields of 32 bytes each, zero-padded, stored last
field first, then 256 bytes of signature. The fields, first to last:

    0  the magic value "4"
    1  the platform, as PRAGMA platform names it (linux_amd64, linux_arm64, ...)
    2  the version of DuckDB's extension C API the extension needs ("v1.2.0")
    3  the extension's own version
    4  the ABI type: "C_STRUCT" (the C API's table of functions)
    5-7 zero

An unsigned extension's signature is zero: DuckDB then loads it only with
allow_unsigned_extensions set. The DuckDB test reads the footer back on its
own and holds it to the engine's PRAGMA platform.
"""
import argparse
import os
import sys

FIELD = 32
FIELDS = 8
SIGNATURE = 256
FOOTER = FIELD * FIELDS + SIGNATURE  # 512
MAGIC = "4"
C_API_VERSION = "v1.2.0"
ABI = "C_STRUCT"


def footer(platform, version):
    values = [MAGIC, platform, C_API_VERSION, version, ABI, "", "", ""]
    fields = []
    for value in values:
        raw = value.encode("ascii")
        if len(raw) >= FIELD:
            raise ValueError("footer field too long (at most %d bytes): %r" % (FIELD - 1, value))
        fields.append(raw.ljust(FIELD, b"\0"))
    return b"".join(reversed(fields)) + bytes(SIGNATURE)


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--platform")
    p.add_argument("--version")
    p.add_argument("files", nargs="*")
    args = p.parse_args()
    if not args.platform or not args.version or len(args.files) != 2:
        p.error("give --platform, --version, SHARED_OBJECT and EXTENSION")
    source, target = args.files
    with open(source, "rb") as f:
        data = f.read()
    temporary = target + ".part"
    with open(temporary, "wb") as f:
        f.write(data + footer(args.platform, args.version))
    os.chmod(temporary, 0o755)
    os.replace(temporary, target)
    return 0


if __name__ == "__main__":
    sys.exit(main())
