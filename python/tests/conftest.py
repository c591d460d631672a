"""Fixtures over what the build provides, named by environment variables
(python/tests/run_tests.sh sets them):

KAVWUMOD_C_LIBRARY  the C library built by CMake (libkavwumod_api.so),
                    called through ctypes as the reference
KAVWUMOD_CASES      the folder of the case data (the source tree's cases/):
                    the conformance tables and the worst cases

Tests that need one of them are skipped when it is not set.
"""
import functools
import os

import pytest

from support import load_c_library, read_cases


@functools.cache
def _cases():
    folder = os.environ.get("KAVWUMOD_CASES")
    if not folder:
        return []
    return read_cases(os.path.join(folder, "conformance")) + read_cases(os.path.join(folder, "worst"))


def pytest_generate_tests(metafunc):
    if "case" in metafunc.fixturenames:
        cases = _cases()
        metafunc.parametrize("case", cases, ids=[f"{c.function}: {c.label}" for c in cases])


@pytest.fixture(scope="session")
def cases():
    """The conformance tables and the worst cases, all of them."""
    every = _cases()
    if not every:
        pytest.skip("KAVWUMOD_CASES is not set")
    return every


@pytest.fixture(scope="session")
def c_library():
    """The C library, with the per-value functions' argument types set."""
    library = load_c_library()
    if library is None:
        pytest.skip("KAVWUMOD_C_LIBRARY is not set")
    return library
