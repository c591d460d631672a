#!/usr/bin/python3
"""The layout's rules of dependency, checked on the sources as text.

- numeric/ (the arithmetic) includes nothing of the host binding, the
  library, the hosts or the tests, nor the catalog of functions: it knows
  nothing of who calls it.
- catalog/ (the functions every face is made from) includes nothing of the
  project.
- The library and its faces (api/, include/, python/, r/) include nothing
  of frame/, host/ or tests/: the catalog and numeric/ are all they share
  with the module. (A face's own tests, python/tests and r/tests, are
  tests of the project and may use its test sources.)
- host/ (the test host, kavhost and its drivers, which are products)
  includes nothing of tests/, and its build files compile nothing of it:
  kavhost's cases are data (cases/), read at run time.
- cases/ (the case data and its parser, which kavhost and every runner
  share) includes only numeric/ and the catalog.
- Processor code is chosen by the build's folder (the arithmetic model),
  the run-time tables (the fast forms) and the source list (a processor's
  own files): in numeric/, frame/ and api/ a test of the processor
  (__x86_64__, __aarch64__, __i386__ in a preprocessor line) stands only in
  a file under an arch/ folder.

Usage: check_layout.py ROOT
"""
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
# A preprocessor line that tests the processor.
PROCESSOR_TEST = re.compile(r'^\s*#\s*(?:if|ifdef|ifndef|elif)\b.*\b(__x86_64__|__aarch64__|__i386__)\b', re.M)
PROCESSOR_FOLDERS = ("numeric", "frame", "api")
SOURCES = {".h", ".hpp", ".cpp", ".c", ".S"}

RULES = [
    # folder, the top-level folders its includes must not name
    ("numeric", {"frame", "host", "api", "tests", "catalog", "python", "r", "bench"}),
    ("catalog", {"frame", "host", "api", "tests", "numeric", "python", "r", "bench"}),
    ("api", {"frame", "host", "tests", "python", "r", "bench"}),
    ("include", {"frame", "host", "tests", "numeric", "catalog", "api", "python", "r", "bench"}),
    ("python", {"frame", "host", "tests", "r", "bench"}),
    ("r", {"frame", "host", "tests", "python", "bench"}),
    ("host", {"tests", "python", "r", "bench"}),
    ("cases", {"frame", "host", "api", "tests", "python", "r", "bench"}),
]
# folder, the top-level folders its build files must not name
BUILD_RULES = [
    ("host", {"tests"}),
]
BUILD_NAME = re.compile(r"\$\{CMAKE_SOURCE_DIR\}/([A-Za-z0-9_.-]+)/|\.\./([A-Za-z0-9_.-]+)/")


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".")
    faults = []
    for folder, forbidden in RULES:
        for path in sorted((root / folder).rglob("*")):
            if path.suffix not in SOURCES or not path.is_file():
                continue
            if "tests" in path.relative_to(root / folder).parts:
                continue  # a face's own tests may reach the project's test data
            text = path.read_text(errors="replace")
            for match in INCLUDE.finditer(text):
                top = match.group(1).split("/")[0]
                if "/" in match.group(1) and top in forbidden:
                    line = text.count("\n", 0, match.start()) + 1
                    faults.append(f"{path.relative_to(root)}:{line}: includes {match.group(1)}"
                                  f" ({folder}/ must not include {top}/)")
    for folder, forbidden in BUILD_RULES:
        for path in sorted((root / folder).rglob("CMakeLists.txt")) + sorted((root / folder).rglob("*.cmake")):
            text = path.read_text(errors="replace")
            for match in BUILD_NAME.finditer(text):
                top = match.group(1) or match.group(2)
                if top in forbidden:
                    line = text.count("\n", 0, match.start()) + 1
                    faults.append(f"{path.relative_to(root)}:{line}: names {match.group(0)}..."
                                  f" ({folder}/ must not build from {top}/)")
    for folder in PROCESSOR_FOLDERS:
        for path in sorted((root / folder).rglob("*")):
            if path.suffix not in SOURCES or not path.is_file() or "arch" in path.relative_to(root).parts:
                continue
            text = path.read_text(errors="replace")
            for match in PROCESSOR_TEST.finditer(text):
                line = text.count("\n", 0, match.start()) + 1
                faults.append(f"{path.relative_to(root)}:{line}: tests the processor ({match.group(1)}) outside an"
                              f" arch/ folder")
    for fault in faults:
        print(fault)
    if faults:
        return 1
    print("layout: every include follows the rules, and processor tests stand under arch/")
    return 0


if __name__ == "__main__":
    sys.exit(main())
