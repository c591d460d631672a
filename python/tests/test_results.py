"""The package gives the C library's results bit for bit: on the conformance
tables, through the per-value path and both column forms, and on random
columns against the C library called value by value through ctypes."""
import ctypes

import numpy as np
import pytest

from support import BY_C_NAME, FUNCTIONS, PAIRS, QUIET_NAN_BITS, bits, double, mixed, second_operands


def expected_bits(case):
    return QUIET_NAN_BITS if case.result is None else case.result


def test_conformance_value(conformance_case):
    case = conformance_case
    f = BY_C_NAME[case.function]
    y = None if case.y is None else double(case.y)
    result, status = f(double(case.x), y, status=True)
    assert (hex(bits(result)), status) == (hex(expected_bits(case)), case.status)


def cases_of(function, cases):
    mine = [c for c in cases if c.function == function.c_name]
    assert mine, f"no conformance cases for {function.c_name}"
    x = np.array([c.x for c in mine], dtype=np.uint64).view(np.float64)
    y = None if function.y is None else np.array([c.y for c in mine], dtype=np.uint64).view(np.float64)
    return mine, x, y


@pytest.mark.parametrize("function", FUNCTIONS, ids=str)
def test_conformance_column(function, conformance_cases):
    """The whole table of a function as one column (a second operand as a
    column too)."""
    cases, x, y = cases_of(function, conformance_cases)
    result, status = function(x, y, status=True)
    got = [(c.name, hex(b), s) for c, b, s in zip(cases, bits(result), status)]
    assert got == [(c.name, hex(expected_bits(c)), c.status) for c in cases]


@pytest.mark.parametrize("function", PAIRS, ids=str)
def test_conformance_column_one_second_operand(function, conformance_cases):
    """Each case of a two-operand function as a short column with its second
    operand given once for all."""
    cases, x, y = cases_of(function, conformance_cases)
    got, want = [], []
    for c, xi, yi in zip(cases, x, y):
        result, status = function(np.full(3, xi), float(yi), status=True)
        got.append((c.name, [hex(b) for b in bits(result)], status.tolist()))
        want.append((c.name, [hex(expected_bits(c))] * 3, [c.status] * 3))
    assert got == want


RANDOM_VALUES = 20_000  # above the length from which the GIL is released


@pytest.mark.parametrize("function", FUNCTIONS, ids=str)
def test_random_columns_equal_the_c_library(function, c_library):
    rng = np.random.default_rng(20261214 + FUNCTIONS.index(function))
    x = mixed(rng, RANDOM_VALUES)
    y = None if function.y is None else second_operands(rng, function, RANDOM_VALUES)
    result, status = function(x, y, status=True)

    c_function = getattr(c_library, f"kav_{function.c_name}")
    out = ctypes.c_double()
    want_bits = np.empty(RANDOM_VALUES, np.uint64)
    want_status = np.empty(RANDOM_VALUES, np.int32)
    for i in range(RANDOM_VALUES):
        operands = (x[i],) if y is None else (x[i], y[i])
        want_status[i] = c_function(*operands, ctypes.byref(out))
        want_bits[i] = bits(out.value)
    differ = np.flatnonzero((bits(result) != want_bits) | (status != want_status))
    assert differ.size == 0, [(hex(bits(x[i])), None if y is None else hex(bits(y[i])), hex(bits(result[i])),
                               hex(want_bits[i])) for i in differ[:10]]
