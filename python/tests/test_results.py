"""The ufuncs give the C library's results bit for bit: on the case files,
the conformance tables and the worst cases (numbers, columns, a second
operand once for all, strided views), on random columns against the C
library called value by value through ctypes, and on operands that
hypothesis generates."""
import ctypes

import numpy as np
import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from support import (ALL, BY_C_NAME, DECIMALS, FUNCTIONS, PAIRS, QUIET_NAN_BITS, ROUND1, bits, double, mixed,
                     reference, second_operands, unit_of_decimals)


def expected_bits(case):
    return QUIET_NAN_BITS if case.result is None else case.result


def test_case_value(case):
    """Each case through the status companion on two Python floats."""
    f = BY_C_NAME[case.function]
    y = None if case.y is None else double(case.y)
    result, status = f.with_status(double(case.x), y)
    assert (type(result), type(status)) == (np.float64, np.int32)
    assert (hex(bits(result)), int(status)) == (hex(expected_bits(case)), case.status)


def cases_of(function, cases):
    mine = [c for c in cases if c.function == function.c_name]
    assert mine, f"no cases for {function.c_name}"
    x = np.array([c.x for c in mine], dtype=np.uint64).view(np.float64)
    y = None if function.c_name == "round1" or function.second is None else \
        np.array([c.y for c in mine], dtype=np.uint64).view(np.float64)
    return mine, x, y


@pytest.mark.parametrize("layout", ["contiguous", "strided"])
@pytest.mark.parametrize("function", [f for f in ALL if f is not DECIMALS], ids=str)
def test_case_column(function, layout, cases):
    """Every case of a function as one column (a second operand as a column
    too): contiguous, the library's column form on numpy's memory; or every
    other element, through the loop's buffer. Rounding without a unit is
    round_unit with the unit 1, bit for bit."""
    mine, x, y = cases_of(function, cases)
    if layout == "strided":
        x = np.repeat(x, 2)[::2]
        y = None if y is None else np.repeat(y, 2)[::2]
    result, status = function.with_status(x, y)
    got = [(c.label, hex(b), s) for c, b, s in zip(mine, bits(result), status)]
    assert got == [(c.label, hex(expected_bits(c)), c.status) for c in mine]


@pytest.mark.parametrize("function", [f for f in PAIRS if f is not DECIMALS], ids=str)
def test_case_column_one_second_operand(function, cases):
    """Each case of a two-operand function as a short column with its second
    operand given once for all (the column form kav_F_ns)."""
    mine, x, y = cases_of(function, cases)
    got, want = [], []
    for c, xi, yi in zip(mine, x, y):
        result, status = function.with_status(np.full(3, xi), yi)
        got.append((c.label, [hex(b) for b in bits(result)], status.tolist()))
        want.append((c.label, [hex(expected_bits(c))] * 3, [c.status] * 3))
    assert got == want


RANDOM_VALUES = 20_000  # long enough that numpy releases the GIL and the loop runs in pieces


@pytest.mark.parametrize("function", ALL, ids=str)
def test_random_columns_equal_the_c_library(function, c_library):
    rng = np.random.default_rng(20261214 + ALL.index(function))
    x = mixed(rng, RANDOM_VALUES)
    y = None if function.second is None or function is ROUND1 else second_operands(rng, function, RANDOM_VALUES)
    result, status = function.with_status(x, y)
    want, want_status = reference(c_library, function, x, y)
    differ = np.flatnonzero((bits(result) != bits(want)) | (status != want_status))
    assert differ.size == 0, [(hex(bits(x[i])), None if y is None else y[i], hex(bits(result[i])),
                               hex(bits(want[i]))) for i in differ[:10]]


# --- generated operands ---------------------------------------------------

# Any double, with the decimals, near-integers and halves where the functions
# decide something over-represented.
doubles = st.one_of(
    st.floats(allow_nan=True, allow_infinity=True),
    st.integers(-10**6, 10**6).map(lambda k: k / 100),
    st.integers(-10**7, 10**7).map(lambda k: k / 2).flatmap(
        lambda v: st.integers(-64, 64).map(lambda u: float(np.float64(v) + u * np.spacing(np.float64(v))))),
    st.integers(0, 2**64 - 1).map(lambda b: double(b)),
)
seconds = {
    "y": doubles,
    "unit": st.one_of(st.sampled_from([0.01, 0.05, 0.1, 0.25, 1.0, 2.5, 5.0, 1e-5, 1e3]), doubles),
    "length": st.one_of(st.sampled_from([3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 8.5, 2.9]), doubles),
    "d": st.integers(-20, 30),
}


def c_value(library, function, x, y):
    value = ctypes.c_double()
    c_function = getattr(library, f"kav_{function.c_name}")
    if function.second is None:
        status = c_function(x, ctypes.byref(value))
    elif function is DECIMALS:
        status = c_function(x, unit_of_decimals(library, y), ctypes.byref(value))
    else:
        status = c_function(x, y, ctypes.byref(value))
    return bits(value.value), status


@pytest.mark.parametrize("function", FUNCTIONS, ids=str)
@settings(max_examples=300, deadline=None, derandomize=True, database=None)
@given(data=st.data())
def test_generated_operands_equal_the_c_api(function, data, c_library):
    """A list of generated operands (and second operands) through the ufunc
    and its companion: every value as the C API's function of one value
    gives it, bit for bit, status included."""
    xs = data.draw(st.lists(doubles, min_size=1, max_size=40), label="x")
    ys = None if function.second is None else data.draw(
        st.lists(seconds[function.second], min_size=len(xs), max_size=len(xs)), label=function.second)
    operands = (np.array(xs),) if ys is None else (np.array(xs), np.array(ys))
    result = function.ufunc(*operands)
    again, status = function.status_ufunc(*operands)
    want = [c_value(c_library, function, x, None if ys is None else ys[i]) for i, x in enumerate(xs)]
    assert [(int(b), int(s)) for b, s in zip(bits(result), status)] == [(int(b), s) for b, s in want]
    assert (bits(again) == bits(result)).all()
