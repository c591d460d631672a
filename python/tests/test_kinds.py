"""What the functions take and what they give back: one table of input kinds,
run for every function, then broadcasting, out=, status and the refusals."""
import decimal
import threading

import numpy as np
import pandas as pd
import pytest

import kavwumod
from support import FUNCTIONS, PAIRS, QUIET_NAN_BITS, BY_C_NAME, bits, per_value

# Values every function has something to say about: a decimal near an
# integer, halves, both zeros, a missing value, an infinity, negatives.
V = np.array([[2.9999999999995, -0.5, 0.0, -0.0],
              [2.675, 7.5, np.nan, np.inf],
              [-2.5, 1e300, 4.0, -1.0]])


def frame(**columns):
    return pd.DataFrame(columns, index=["p", "q", "r"])


# id, what the caller passes, and the kind of result expected.
ACCEPTED = [
    ("float", 2.9999999999995, "number"),
    ("int", 7, "number"),
    ("bool", True, "number"),
    ("numpy float32 scalar", np.float32(2.5), "number"),
    ("numpy int64 scalar", np.int64(-3), "number"),
    ("list", V[1].tolist(), "list"),
    ("nested list", V.tolist(), "list"),
    ("tuple", tuple(V[0]), "tuple"),
    ("1-d array", V[1].copy(), "array"),
    ("2-d array", V, "array"),
    ("Fortran-order array", np.asfortranarray(V), "array"),
    ("strided view", np.repeat(V, 2, axis=1)[:, ::2], "array"),
    ("reversed view", V[::-1, ::-1], "array"),
    ("transposed 3-d array", np.stack([V, -V]).transpose(2, 0, 1), "array"),
    ("0-d array", np.array(2.675), "array"),
    ("empty array", np.empty((0, 3)), "array"),
    ("int64 array", np.array([[3, -7, 0], [12, 1, -1]]), "array"),
    ("float32 array", np.array([[2.9999999999995, -0.5], [np.nan, -2.5]], dtype=np.float32), "array"),
    ("big-endian array", V.astype(">f8"), "array"),
    ("bool array", np.array([True, False]), "array"),
    ("range", range(-3, 4), "array"),
    ("Series", pd.Series(V[1], index=list("abcd"), name="v"), "pandas"),
    ("DataFrame", frame(a=V[:, 0], b=V[:, 3], n=[3, -7, 0]), "pandas"),
    ("nullable Float64 Series", pd.Series([2.675, None, -2.5, 0.0], dtype="Float64", index=[10, 20, 30, 40],
                                          name="n"), "pandas"),
    ("nullable Int64 Series", pd.Series([3, None, -7], dtype="Int64"), "pandas"),
    ("DataFrame with a nullable column", frame(f=V[:, 0], n=pd.array([1.5, None, -2.5], dtype="Float64")),
     "pandas"),
]


def as_float64(x):
    """What the function sees of x: float64 numbers, NaN for pd.NA."""
    if isinstance(x, (pd.Series, pd.DataFrame)):
        return x.to_numpy(dtype=np.float64, na_value=np.nan)
    return np.asarray(x, dtype=np.float64)


def nullable_columns(x):
    dtypes = [x.dtype] if isinstance(x, pd.Series) else list(x.dtypes)
    return [not isinstance(d, np.dtype) for d in dtypes]


def check_kind(x, result, kind, is_status):
    """result has the kind and labels of x; returns its values as an ndarray."""
    if kind == "number":
        assert type(result) is (kavwumod.Status if is_status else float)
        return np.array(result)
    if kind in ("list", "tuple"):
        assert type(result) is type(x)
        assert all(type(row) is type(x) for row in result if isinstance(row, (list, tuple)))
        return np.array(result)
    if kind == "array":
        x = np.asarray(x)
        if x.ndim == 0:
            assert type(result) is (np.int32 if is_status else np.float64)
        else:
            assert type(result) is np.ndarray and result.shape == x.shape
            assert result.dtype == (np.int32 if is_status else np.float64)
        return np.asarray(result)
    assert type(result) is type(x)
    assert result.index.equals(x.index)
    if isinstance(x, pd.Series):
        assert result.name == x.name
    else:
        assert result.columns.equals(x.columns)
    dtypes = [result.dtype] if isinstance(result, pd.Series) else list(result.dtypes)
    if is_status:
        assert all(d == np.int32 for d in dtypes)
        return result.to_numpy()
    values = result.to_numpy(dtype=np.float64, na_value=np.nan)
    nullable = nullable_columns(x)
    assert [str(d) for d in dtypes] == ["Float64" if n else "float64" for n in nullable]
    if any(nullable):  # pd.NA wherever the result is missing (and NaN in a float64 column)
        assert (result.isna().to_numpy() == np.isnan(values)).all()
    return values


@pytest.mark.parametrize("function", FUNCTIONS, ids=str)
@pytest.mark.parametrize("x, kind", [pytest.param(x, kind, id=name) for name, x, kind in ACCEPTED])
def test_input_kinds(function, x, kind):
    want, want_status = per_value(function, as_float64(x))
    plain = function(x)
    result, status = function(x, status=True)
    assert (bits(check_kind(x, plain, kind, False)) == bits(want)).all()
    assert (bits(check_kind(x, result, kind, False)) == bits(want)).all()
    assert (check_kind(x, status, kind, True) == want_status).all()


# id, what the caller passes, and a word the message must hold.
REFUSED = [
    ("complex array", np.array([1 + 2j]), "complex128"),
    ("complex number", 1j, "complex"),
    ("string", "2.5", "str"),
    ("list of strings", ["2.5"], "str"),
    ("None", None, "NoneType"),
    ("list holding None", [1.0, None], "NoneType"),
    ("object array", np.array([1.0, "x"], dtype=object), "str"),
    ("Decimal", decimal.Decimal("2.5"), "Decimal"),
    ("long double array", np.array([1.0], dtype=np.longdouble), "float128"),
    ("masked array", np.ma.masked_invalid([1.0, np.nan]), "masked"),
    ("datetime Series", pd.Series(pd.to_datetime(["2020-01-01"])), "datetime64"),
    ("string Series", pd.Series(["a"], dtype="string"), "string"),
    ("categorical Series", pd.Series([1.0, 2.0], dtype="category"), "category"),
    ("DataFrame with a text column", pd.DataFrame({"a": [1.0], "s": ["x"]}), "'s'"),
]


@pytest.mark.parametrize("function", FUNCTIONS, ids=str)
@pytest.mark.parametrize("x, word", [pytest.param(x, word, id=name) for name, x, word in REFUSED])
def test_refused_kinds(function, x, word):
    with pytest.raises(TypeError, match=rf"kavwumod\.{function.name}: x .*{word}"):
        function(x)


@pytest.mark.parametrize("function", PAIRS, ids=str)
def test_refused_second_operand_is_named(function):
    role = {"round": "unit", "trunc_len": "length"}.get(function.name, "y")
    with pytest.raises(TypeError, match=rf"kavwumod\.{function.name}: {role} cannot be a list of complex128"):
        function([1.0], [1j])


# Shapes of x and y, and the result's.
BROADCASTS = [
    ((5,), (), (5,)),
    ((5,), (5,), (5,)),
    ((5,), (1,), (5,)),
    ((3, 1), (1, 4), (3, 4)),
    ((2, 3, 4), (4,), (2, 3, 4)),
    ((), (5,), (5,)),
    ((4, 3), (4, 1), (4, 3)),
    ((0, 3), (3,), (0, 3)),
    ((3,), (1, 1), (1, 3)),
]


@pytest.mark.parametrize("function", PAIRS, ids=str)
@pytest.mark.parametrize("x_shape, y_shape, shape", BROADCASTS, ids=str)
@pytest.mark.parametrize("order", ["C", "F"])
def test_broadcasting(function, x_shape, y_shape, shape, order):
    rng = np.random.default_rng(7)
    x = np.asarray(rng.uniform(-20, 20, x_shape), order=order)
    y = function.y * rng.integers(1, 4, y_shape)
    want, want_status = per_value(function, x, y)
    result, status = function(x, y, status=True)
    assert result.shape == status.shape == shape
    assert (bits(result) == bits(want)).all() and (status == want_status).all()


def test_broadcast_shape_must_fit_the_pandas_operand():
    with pytest.raises(ValueError, match=r"result has shape \(3, 4\)"):
        kavwumod.mod(pd.Series([1.0, 2.0, 3.0, 4.0]), np.ones((3, 1)))


@pytest.mark.parametrize("y, dtype", [
    (pd.Series([2.0, 3.0, 4.0], index=list("abc")), "float64"),
    (pd.Series([2.0, None, 4.0], index=list("abc"), dtype="Float64"), "Float64"),
    (np.array([2.0, 3.0, 4.0]), "float64"),
    ([2.0, 3.0, 4.0], "float64"),
    (3.0, "float64"),
], ids=["Series with the same labels", "nullable Series", "array", "list", "number"])
def test_series_with_a_second_operand(y, dtype):
    x = pd.Series([7.0, -7.0, 8.5], index=list("abc"), name="x")
    result = kavwumod.mod(x, y)
    assert type(result) is pd.Series and result.index.equals(x.index) and result.name == "x"
    assert result.dtype == dtype
    y = y.to_numpy(dtype=float, na_value=np.nan) if isinstance(y, pd.Series) else np.asarray(y, dtype=float)
    want, _ = per_value(BY_C_NAME["mod"], x.to_numpy(), y)
    assert (bits(result.to_numpy(dtype=float, na_value=np.nan)) == bits(want)).all()


def test_number_with_a_series_gives_the_series_labels():
    y = pd.Series([2.0, 3.0], index=[5, 6], name="u")
    result = kavwumod.round(2.675, y)
    assert result.index.tolist() == [5, 6] and result.name == "u" and result.tolist() == [2.0, 3.0]


def test_dataframe_with_a_row_of_units():
    x = pd.DataFrame({"a": [2.675, 1.005], "b": [7.5, 12.5]})
    result = kavwumod.round(x, np.array([0.01, 5.0]))
    assert result.to_dict("list") == {"a": [2.68, 1.01], "b": [10.0, 15.0]}


@pytest.mark.parametrize("y", [
    pd.Series([2.0, 3.0, 4.0], index=list("abd")),
    pd.Series([2.0, 3.0]),
    pd.DataFrame({"a": [2.0, 3.0, 4.0]}, index=list("abc")),
], ids=["other labels", "other length", "DataFrame"])
def test_pandas_operands_that_differ_are_refused(y):
    x = pd.Series([7.0, -7.0, 8.5], index=list("abc"))
    with pytest.raises(ValueError, match="align them first"):
        kavwumod.mod(x, y)


# --- out= ---------------------------------------------------------------

def fresh_out(shape, layout):
    """An out= array of the layout; the guard cells of a strided out must stay."""
    if layout == "C":
        return np.full(shape, 7.0)
    if layout == "F":
        return np.asfortranarray(np.full(shape, 7.0))
    big = np.full(shape[:-1] + (2 * shape[-1],), 7.0)
    return big[..., ::2]


@pytest.mark.parametrize("function", FUNCTIONS, ids=str)
@pytest.mark.parametrize("x_layout", ["C", "F", "strided"])
@pytest.mark.parametrize("out_layout", ["C", "F", "strided"])
def test_out(function, x_layout, out_layout):
    x = fresh_out(V.shape, x_layout)
    x[...] = V
    want, want_status = per_value(function, V)
    out = fresh_out(V.shape, out_layout)
    result, status = function(x, out=out, status=True)
    assert result is out
    assert (bits(out) == bits(want)).all() and (status == want_status).all()
    if out_layout == "strided":
        assert (out.base[..., 1::2] == 7.0).all()


@pytest.mark.parametrize("function", FUNCTIONS, ids=str)
def test_out_may_be_an_operand(function):
    x = V.copy()
    want, _ = per_value(function, V)
    assert function(x, out=x) is x
    assert (bits(x) == bits(want)).all()


@pytest.mark.parametrize("shift", [1, -1])
def test_out_overlapping_an_operand(shift):
    """out= a shifted view of x: every result is computed from x as it was."""
    a = np.arange(-10.0, 10.0) + 0.5
    x, out = (a[1:], a[:-1]) if shift == 1 else (a[:-1], a[1:])
    want, _ = per_value(BY_C_NAME["round1"], x.copy())
    kavwumod.round(x, out=out)
    assert (out == want).all()


def test_out_of_a_pandas_or_number_operand_is_returned():
    out = np.empty(3)
    assert kavwumod.floor(pd.Series([1.5, 2.5, -0.5]), out=out) is out
    assert out.tolist() == [1.0, 2.0, -1.0]
    zero_d = np.empty(())
    assert kavwumod.mod(7.0, 3.0, out=zero_d) is zero_d and zero_d == 1.0


@pytest.mark.parametrize("out, error, message", [
    (np.empty(4, np.float32), TypeError, "float64 array, not float32"),
    (np.empty(4, ">f8"), TypeError, "native float64"),
    (np.empty(3), ValueError, r"kavwumod.floor: out has shape \(3,\), the result \(4,\)"),
    (np.empty((4, 1)), ValueError, "out has shape"),
    ([0.0] * 4, TypeError, "numpy array, not list"),
    (np.broadcast_to(np.empty(1), (4,)), ValueError, "read-only"),
], ids=["float32", "big-endian", "short", "other shape", "list", "read-only"])
def test_bad_out(out, error, message):
    with pytest.raises(error, match=message):
        kavwumod.floor(np.arange(4.0), out=out)


# --- status, missing and rejected values ---------------------------------

@pytest.mark.parametrize("x, code", [
    (4.0, kavwumod.Status.OK),
    (float("nan"), kavwumod.Status.MISSING_OPERAND),
    (float("-inf"), kavwumod.Status.MISSING_OPERAND),
    (-1.0, kavwumod.Status.INVALID_ARGUMENT),
])
def test_status_of_a_number(x, code):
    result, status = kavwumod.sqrt(x, status=True)
    assert status is code
    assert (status == kavwumod.Status.OK) == (bits(result) != QUIET_NAN_BITS)


def test_status_names():
    assert [kavwumod.status_name(s) for s in kavwumod.Status] == ["ok", "missing operand", "invalid argument"]
    assert kavwumod.status_name(12345) == "unknown status"


@pytest.mark.parametrize("call", [
    lambda: kavwumod.mod(1.0, 0.0),
    lambda: kavwumod.round(1.0, -0.01),
    lambda: kavwumod.round(1.0, decimals=400),
    lambda: kavwumod.trunc_len(1.0, 9),
    lambda: kavwumod.recip(0.0),
    lambda: kavwumod.sqrt(-4.0),
], ids=["mod by zero", "negative unit", "unit below every double", "length 9", "recip of zero", "sqrt of -4"])
def test_a_rejected_argument_gives_nan(call):
    assert bits(call()) == QUIET_NAN_BITS


# --- round: a unit, or decimals ------------------------------------------

@pytest.mark.parametrize("decimals, unit", [(2, 0.01), (0, 1.0), (-1, 10.0), (3, 0.001), (np.int64(1), 0.1)])
def test_decimals_is_the_unit_nearest_a_power_of_ten(decimals, unit):
    x = np.array([2.675, 1.005, -0.125, 12345.6789, 15.0])
    assert (bits(kavwumod.round(x, decimals=decimals)) == bits(kavwumod.round(x, unit))).all()


def test_the_second_argument_of_round_is_a_unit():
    assert kavwumod.round(3.0, 2) == 4.0
    assert kavwumod.round(3.0, decimals=2) == 3.0


@pytest.mark.parametrize("kwargs, message", [
    ({"unit": 0.01, "decimals": 2}, "not both"),
    ({"decimals": 2.0}, "kavwumod.round: decimals must be an integer, not float"),
])
def test_round_argument_errors(kwargs, message):
    with pytest.raises(TypeError, match=message):
        kavwumod.round(2.675, **kwargs)


# --- threads --------------------------------------------------------------

def test_long_columns_release_the_gil():
    """While one thread computes a long column, another runs Python and sees
    the column half written; with the GIL held it never could. (A busy
    machine may not schedule the watcher in time once; it tries again.)"""
    x = np.full(2_000_000, 0.5)
    out = np.empty_like(x)
    for attempt in range(20):
        out.fill(np.nan)
        worker = threading.Thread(target=kavwumod.floor, args=(x,), kwargs={"out": out})
        seen_half_written = False
        worker.start()
        while worker.is_alive() and not seen_half_written:
            seen_half_written = out[0] == 0.0 and np.isnan(out[-1])
        worker.join()
        assert (out == 0.0).all()
        if seen_half_written:
            return
    pytest.fail("no thread ever ran while a long column was computed")
