"""Fixtures over what the build provides, named by environment variables
(python/tests/run_tests.sh sets them):

KAVWUMOD_C_LIBRARY      the C library built by CMake (libkavwumod_api.so),
                        called through ctypes as the reference
KAVWUMOD_CASES_PROGRAM  the program that prints the conformance tables

Tests that need one of them are skipped when it is not set.
"""
import functools
import os
import subprocess
from collections import namedtuple

import pytest

from support import load_c_library

Case = namedtuple("Case", "name function x y result status")


@functools.cache
def _conformance_cases():
    program = os.environ.get("KAVWUMOD_CASES_PROGRAM")
    if not program:
        return []
    text = subprocess.run([program], check=True, capture_output=True, text=True).stdout
    cases = []
    for line in text.splitlines():
        name, function, x, y, result, status = line.split("\t")
        cases.append(Case(name, function, int(x, 16), None if y == "-" else int(y, 16),
                          None if result == "missing" else int(result, 16), int(status)))
    return cases


def pytest_generate_tests(metafunc):
    if "conformance_case" in metafunc.fixturenames:
        cases = _conformance_cases()
        metafunc.parametrize("conformance_case", cases, ids=[f"{c.function}: {c.name}" for c in cases])


@pytest.fixture(scope="session")
def conformance_cases():
    """The conformance tables, all of them."""
    cases = _conformance_cases()
    if not cases:
        pytest.skip("KAVWUMOD_CASES_PROGRAM is not set")
    return cases


@pytest.fixture(scope="session")
def c_library():
    """The C library, with the per-value functions' argument types set."""
    library = load_c_library()
    if library is None:
        pytest.skip("KAVWUMOD_C_LIBRARY is not set")
    return library
