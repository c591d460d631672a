"""What the ufuncs take and give back: data as it arrives (one table), every
memory layout, out= and where=, broadcasting, pandas' containers, statuses,
refusals, and the package's own conventions."""
import ast
import builtins
import fractions
import io
import pickle
import re
import sys
import threading
from pathlib import Path

import numpy as np
import pandas as pd
import pytest

import kavwumod
from kavwumod import _core
from support import ALL, DECIMALS, FUNCTIONS, PAIRS, QUIET_NAN_BITS, bits, reference, unit_of_decimals

NAN = float("nan")


def csv_column_with_blanks():
    """An object column as a CSV with blank fields gives it, read as text."""
    text = "price,note\n2.675,a\n,b\n1.005,c\n"
    return pd.read_csv(io.StringIO(text), dtype=object)["price"]


# What a newcomer passes, what comes back (a value, compared bit for bit
# with NaN equal to NaN; or a callable that checks it), or the error and a
# part of its message.
NEWCOMER = [
    ("list with None", lambda: kavwumod.floor([2.5, None, -0.5]), np.array([2.0, NAN, -1.0])),
    ("object Series from a CSV with blanks", lambda: kavwumod.round(csv_column_with_blanks(), 2),
     pd.Series([2.68, NAN, 1.01], name="price")),
    ("object Series of numbers and None", lambda: kavwumod.round_unit(pd.Series([2.675, None], dtype=object), 0.01),
     pd.Series([2.68, NAN])),
    ("scalar pd.NA", lambda: kavwumod.floor(pd.NA), pd.NA),
    ("scalar pd.NA with statuses", lambda: kavwumod.floor_status(pd.NA), (pd.NA, pd.NA)),
    ("pd.NA in a list", lambda: kavwumod.floor([pd.NA, 1.5]), np.array([NAN, 1.0])),
    ("a None unit", lambda: kavwumod.round_unit(2.675, None), NAN),
    ("None decimals", lambda: kavwumod.round(2.675, None), NAN),
    ("a None second operand for an array", lambda: kavwumod.mod(np.ones(3), None), np.full(3, NAN)),
    ("float32 value", lambda: kavwumod.round(np.float32(2.675), 2), 2.67),
    ("float32 unit", lambda: kavwumod.round_unit(2.675, np.float32(0.01)), 2.679999940097332),
    ("2**64", lambda: kavwumod.floor(2**64), 18446744073709551616.0),
    ("2**64 in a list", lambda: kavwumod.floor([2**64]), np.array([18446744073709551616.0])),
    ("Fraction in a list", lambda: kavwumod.round([fractions.Fraction(1, 3)], 2), np.array([0.33])),
    ("int64 beyond 2**53 converts as numpy converts it", lambda: kavwumod.floor(np.array([2**53 + 1])),
     np.array([2.0**53])),
    ("text in an object array goes through float()", lambda: kavwumod.floor(np.array(["2.5", None], dtype=object)),
     np.array([2.0, NAN])),
    ("text float() refuses", lambda: kavwumod.floor(["2.5", None, "n/a"]),
     (TypeError, "kavwumod.floor: x cannot be str 'n/a'")),
    # Text without None is a str array, not an object array: it is read as
    # the same text inside an object array is.
    ("a list of text", lambda: kavwumod.floor(["2.5"]), np.array([2.0])),
    ("a str array", lambda: kavwumod.floor(np.array(["2.5", "-0.5"])), np.array([2.0, -1.0])),
    ("a bytes array", lambda: kavwumod.floor(np.array([b"2.5"])), np.array([2.0])),
    ("a str array as the second operand", lambda: kavwumod.mod(7.0, np.array(["3"])), np.array([1.0])),
    ("text counts of decimals", lambda: kavwumod.round(2.675, np.array(["2"])),
     (TypeError, "kavwumod.round: decimals")),
    ("a str array float() refuses", lambda: kavwumod.floor(np.array(["2.5", "n/a"])),
     (TypeError, "kavwumod.floor: x cannot be str 'n/a' (float() refuses it)")),
    ("a str array as a second operand float() refuses", lambda: kavwumod.trunc_len(1.0, np.array(["four"])),
     (TypeError, "kavwumod.trunc_len: length cannot be str 'four'")),
    ("an int beyond every double", lambda: kavwumod.floor([2**1024]), (TypeError, "kavwumod.floor: x cannot be int")),
    ("a complex unit", lambda: kavwumod.round_unit(1.0, 1j), (TypeError, "kavwumod.round_unit: unit cannot be")),
    ("complex in an object array", lambda: kavwumod.mod(1.0, np.array([1j], dtype=object)),
     (TypeError, "kavwumod.mod: y cannot be complex")),
    ("datetimes", lambda: kavwumod.sqrt(pd.Series(pd.to_datetime(["2020-01-01"]))),
     (TypeError, "kavwumod.sqrt: x cannot be an array of datetime64")),
    ("long doubles", lambda: kavwumod.sqrt(np.array([4.0], np.longdouble)),
     (TypeError, "kavwumod.sqrt: x cannot be an array of float128")),
    ("a float count of decimals", lambda: kavwumod.round_decimals(2.675, 2.0),
     (TypeError, "kavwumod.round_decimals: d cannot be a number of type float64 (a count of decimals is an "
                 "integer; for a unit write kavwumod.round_unit(x, unit))")),
    ("a float count of decimals among objects", lambda: kavwumod.round_decimals([2.675], [None, 2.5]),
     (TypeError, "kavwumod.round_decimals: d cannot be float 2.5")),
    ("a string length", lambda: kavwumod.trunc_len(3.14159, "4"), 3.1415882110595703),
]


def same(got, want):
    if want is pd.NA or isinstance(want, tuple):
        return got is want or (isinstance(got, tuple) and all(g is w for g, w in zip(got, want)))
    if isinstance(want, pd.Series):
        return type(got) is pd.Series and got.index.equals(want.index) and got.name == want.name and \
            got.dtype == want.dtype and (bits(got.to_numpy()) == bits(want.to_numpy())).all()
    if isinstance(want, np.ndarray):
        return type(got) is np.ndarray and got.dtype == np.float64 and got.shape == want.shape and \
            (bits(got) == bits(want)).all()
    return type(got) is np.float64 and bits(float(got)) == bits(want)


@pytest.mark.parametrize("call, want", [pytest.param(c, w, id=name) for name, c, w in NEWCOMER])
def test_data_as_it_arrives(call, want):
    if isinstance(want, tuple) and isinstance(want[0], type) and issubclass(want[0], Exception):
        with pytest.raises(want[0], match=re.escape(want[1])):
            call()
    else:
        got = call()
        assert same(got, want), got


def test_a_refusal_keeps_the_cause():
    with pytest.raises(TypeError) as refused:
        kavwumod.mod([None, "x"], 2.0)
    assert isinstance(refused.value.__cause__, ValueError)  # float('x')


# --- layouts, out=, where=, broadcasting ------------------------------------

V = np.array([[2.9999999999995, -0.5, 0.0, -0.0],
              [2.675, 7.5, np.nan, np.inf],
              [-2.5, 1e300, 4.0, -1.0]])


def laid_out(values, layout, fill=7.0):
    """values in a fresh array of the layout; a strided array's gaps hold fill."""
    if layout == "C":
        return values.copy()
    if layout == "F":
        return np.asfortranarray(values)
    if layout == "reversed":
        return values[::-1, ::-1].copy()[::-1, ::-1]
    big = np.full(values.shape[:-1] + (2 * values.shape[-1],), fill)
    big[..., ::2] = values
    return big[..., ::2]


LAYOUTS = ["C", "F", "strided", "reversed"]


@pytest.mark.parametrize("function", ALL, ids=str)
@pytest.mark.parametrize("x_layout", LAYOUTS)
@pytest.mark.parametrize("out_layout", ["C", "F", "strided"])
def test_layouts_and_out(function, x_layout, out_layout, c_library):
    x = laid_out(V, x_layout)
    want, want_status = reference(c_library, function, V)
    out = laid_out(np.zeros_like(V), out_layout)
    status = laid_out(np.zeros(V.shape, np.int32), out_layout, fill=7)
    result = function.with_status(x, out=(out, status))
    assert result[0] is out and result[1] is status
    assert (bits(out) == bits(want).reshape(V.shape)).all() and (status == want_status).all()
    if out_layout == "strided":
        assert (out.base[..., 1::2] == 7.0).all() and (status.base[..., 1::2] == 7).all()


@pytest.mark.parametrize("function", PAIRS, ids=str)
@pytest.mark.parametrize("x_shape, y_shape", [((5,), ()), ((3, 1), (1, 4)), ((2, 3, 4), (4,)), ((), (5,)),
                                              ((0, 3), (3,)), ((4, 3), (4, 1))], ids=str)
def test_broadcasting(function, x_shape, y_shape, c_library):
    rng = np.random.default_rng(7)
    x = rng.uniform(-20, 20, x_shape)
    y = np.asarray(function.y) * rng.integers(1, 4, y_shape) if function is not DECIMALS else \
        rng.integers(-1, 4, y_shape)
    want, want_status = reference(c_library, function, x, y)
    result, status = function.with_status(x, y)
    assert result.shape == status.shape == np.broadcast_shapes(x_shape, y_shape)
    assert (bits(result) == bits(want)).all() and (status == want_status).all()


def test_out_may_be_an_operand_and_where_leaves_the_rest(c_library):
    x = V.copy()
    want, _ = reference(c_library, ALL[0], V)
    assert ALL[0].ufunc(x, out=x) is x and (bits(x) == bits(want).reshape(V.shape)).all()
    out = np.full(4, 9.0)
    kavwumod.floor(np.array([1.5, 2.5, 3.5, 4.5]), out=out, where=np.array([True, False, True, False]))
    assert out.tolist() == [1.0, 9.0, 3.0, 9.0]


def test_out_overlapping_an_operand():
    """out= a shifted view of x: every result is computed from x as it was."""
    a = np.arange(-10.0, 10.0) + 0.5
    want = kavwumod.round_unit(a[1:].copy(), 1.0)
    kavwumod.round_unit(a[1:], 1.0, out=a[:-1])
    assert (a[:-1] == want).all()


def test_zero_dimensional_and_empty():
    assert type(kavwumod.floor(np.array(2.5))) is np.float64
    assert kavwumod.mod(np.empty((0, 3)), 2.0).shape == (0, 3)
    assert kavwumod.floor_status(np.empty(0))[1].dtype == np.int32


def test_unit_one_gives_the_one_argument_rounding(c_library):
    """round_unit(x, 1) and round(x) are the C library's rounding without a
    unit (kav_round1)."""
    rng = np.random.default_rng(11)
    x = np.concatenate([np.arange(-50, 50) / 2 + 1e-13, rng.uniform(-1e15, 1e15, 1000)])
    want, _ = reference(c_library, ALL[-1], x)
    assert (bits(kavwumod.round_unit(x, 1)) == bits(want)).all()
    assert (bits(kavwumod.round(x)) == bits(want)).all()


@pytest.mark.parametrize("d", [2, 0, -1, 3, 17, 307, 308, 323, 324, -308, -309, 400, -400, 2**31, -2**31 - 1,
                               2**63 - 1, -2**63, 2**70, -2**70])
def test_round_decimals_is_round_unit_with_the_librarys_unit(d, c_library):
    """round_decimals(x, d), round(x, d) and round_status(x, d) round to the
    C library's unit of d decimals (the double nearest 10^-d from -308 to
    307, else the invalid unit 0: NaN with INVALID_ARGUMENT, never a
    missing-operand status); a count beyond int64 or int32 is taken as the
    nearest such count, as a number, in an int64 array and as an object."""
    x = np.array([2.675, 1.005, -0.125, 12345.6789, 15.0, 1e300])
    unit = unit_of_decimals(c_library, d)
    want, want_status = kavwumod.round_unit_status(x, unit)
    if not -308 <= d <= 307:
        assert unit == 0.0 and (want_status == kavwumod.Status.INVALID_ARGUMENT).all()
    forms = [kavwumod.round_decimals(x, d), kavwumod.round(x, d), kavwumod.round_decimals(x, np.array([d], object))]
    if -2**63 <= d < 2**63:
        forms.append(kavwumod.round_decimals(x, np.full(6, d, np.int64)))
    for got in forms:
        assert (bits(got) == bits(want)).all()
    assert (kavwumod.round_status(x, d)[1] == want_status).all()


def test_round_counts_decimals_as_numpy_and_python_do():
    """round(x, 2) is two decimals, round(x) none, a negative count rounds to
    tens and hundreds; the halves go away from zero with the tolerance, where
    numpy's and Python's go to even from the double's exact value."""
    assert kavwumod.round(2.675, 2) == 2.68 and builtins.round(2.675, 2) == 2.67
    assert kavwumod.round(1.005, 2) == 1.01 and np.round(1.005, 2) == 1.0
    assert (kavwumod.round([0.5, 1.5, 2.5, -0.5]) == [1.0, 2.0, 3.0, -1.0]).all()
    assert kavwumod.round(1234.5, -2) == 1200.0 and kavwumod.round(1250.0, decimals=-2) == 1300.0
    assert kavwumod.round(4362.474999999999, 2) == 4362.48
    result, status = kavwumod.round_status([2.675, np.nan], decimals=2)
    assert result[0] == 2.68 and status.tolist() == [kavwumod.Status.OK, kavwumod.Status.MISSING_OPERAND]
    out = np.empty(2)
    assert kavwumod.round(np.array([1.005, 2.5]), 2, out=out) is out and out.tolist() == [1.01, 2.5]
    series = kavwumod.round(pd.Series([2.675, None], dtype="Float64", name="p"), 2)
    assert series.name == "p" and series[0] == 2.68 and series[1] is pd.NA
    # The unit form has a function of its own.
    assert kavwumod.round_unit(2.675, 0.01) == 2.68 and kavwumod.round_unit(3.0, 2.0) == 4.0


@pytest.mark.parametrize("decimals", [0.01, 2.0, np.float64(0.5), np.array([0.01, 0.1]), [0.05]], ids=repr)
def test_round_refuses_a_unit_in_place_of_decimals(decimals):
    """round(x, 0.01), a unit written where numpy's round takes a count of
    decimals, is refused, naming the function and what to write."""
    with pytest.raises(TypeError, match=r"kavwumod\.round: decimals .*kavwumod\.round_unit\(x, "):
        kavwumod.round(2.675, decimals)
    with pytest.raises(TypeError, match=r"kavwumod\.round_status: decimals .*kavwumod\.round_unit_status\(x, "):
        kavwumod.round_status(2.675, decimals)


def price_frame():
    return pd.DataFrame({"a": [2.675, 1.005], "b": [1.25, -2.5], "nullable": pd.array([2.675, None], dtype="Float64"),
                         "n": [1234, 5], "flag": [True, False], "text": ["x", "y"]}, index=["p", "q"])


@pytest.mark.parametrize("decimals", [{"b": 1, "a": 2, "nullable": 2, "n": -2, "flag": 0, "text": 0, "zz": 5},
                                      pd.Series({"b": 1, "a": 2, "nullable": 2, "n": -2, "zz": 5})],
                         ids=["dict", "Series"])
def test_dataframe_decimals_by_column_name(decimals):
    """Decimals given as a dict or a Series are applied by column name, as
    pandas' DataFrame.round applies them (a Series never by position; names
    that are no column are ignored); float columns are rounded (a nullable
    one keeping its mask), integer, boolean and text columns left as they
    are."""
    df = price_frame()
    r = kavwumod.round(df, decimals)
    assert r.index.equals(df.index) and r.columns.equals(df.columns) and (r.dtypes == df.dtypes).all()
    assert r["a"].tolist() == [2.68, 1.01] and r["b"].tolist() == [1.3, -2.5]
    assert r["nullable"][0] == 2.68 and r["nullable"][1] is pd.NA
    for left in ("n", "flag", "text"):
        assert r[left].equals(df[left])
    status = kavwumod.round_status(df, decimals)[1]
    assert list(status.columns) == ["a", "b", "nullable"] and (status.to_numpy()[0] == kavwumod.Status.OK).all()


def test_dataframe_columns_not_named_are_left_alone():
    df = price_frame()
    r = kavwumod.round(df, {"a": 1})
    assert r["a"].tolist() == [2.7, 1.0] and r["b"].equals(df["b"]) and r["nullable"].equals(df["nullable"])
    whole = kavwumod.round(df, 1)  # one count for every float column
    assert whole["b"].tolist() == [1.3, -2.5] and whole["n"].equals(df["n"]) and whole["text"].equals(df["text"])
    with pytest.raises(TypeError, match=r"kavwumod\.round: decimals .*kavwumod\.round_unit"):
        kavwumod.round(df, {"a": 0.01})
    with pytest.raises(TypeError, match="kavwumod.round: decimals by column name need a pandas DataFrame, not "
                       "pandas.core.series.Series"):
        kavwumod.round(df["a"], {"a": 2})


# --- pandas ---------------------------------------------------------------

def test_series_keeps_index_and_name():
    s = pd.Series([2.675, 1.005, -0.125], index=list("abc"), name="price")
    r = kavwumod.round(s, 2)
    assert type(r) is pd.Series and r.index.equals(s.index) and r.name == "price" and r.tolist() == [2.68, 1.01, -0.13]


@pytest.mark.parametrize("dtype", ["Float64", "Int64"])
def test_nullable_keeps_the_mask_and_an_invalid_result_is_nan(dtype):
    """A missing input stays pd.NA; an invalid result (the root of -4) is NaN
    with the mask unset, so the two stay apart."""
    s = pd.Series([4, None, -4], dtype=dtype, name="n")
    r, status = kavwumod.sqrt_status(s)
    assert str(r.dtype) == "Float64" and r.name == "n"
    assert r.isna().tolist() == [False, True, False]  # the mask: only the missing input
    assert r[0] == 2.0 and np.isnan(r.to_numpy(dtype=float, na_value=0.0)[2])
    assert status[0] == kavwumod.Status.OK and status[1] is pd.NA and status[2] == kavwumod.Status.INVALID_ARGUMENT


def test_index_comes_back_an_index():
    r = kavwumod.floor(pd.Index([2.5, 3.5], name="i"))
    assert isinstance(r, pd.Index) and r.name == "i" and r.tolist() == [2.0, 3.0]


def test_dataframe_keeps_labels_and_nullable_columns():
    df = pd.DataFrame({"a": pd.array([2.5, None], dtype="Float64"), "b": [1.5, -2.5]}, index=["p", "q"])
    r = kavwumod.floor(df)
    assert r.index.equals(df.index) and r.columns.equals(df.columns)
    assert str(r["a"].dtype) == "Float64" and r["a"].isna().tolist() == [False, True] and r["b"].tolist() == [1.0, -3.0]


def test_dataframe_of_nullable_columns_with_a_second_operand():
    """pandas 1.5 gives a two-operand ufunc a DataFrame's values as one array,
    so a nullable column's mask is lost (NaN instead); applied per column it
    is kept."""
    df = pd.DataFrame({"a": pd.array([2.675, None], dtype="Float64"), "b": [1.005, 2.5]})
    whole = kavwumod.round_unit(df, 0.01)
    assert str(whole["a"].dtype) == "float64" and np.isnan(whole["a"][1])
    per_column = df.apply(lambda column: kavwumod.round_unit(column, 0.01))
    assert str(per_column["a"].dtype) == "Float64" and per_column["a"][1] is pd.NA
    assert per_column["a"][0] == 2.68 and per_column["b"].tolist() == [1.01, 2.5]


def test_two_series_align_by_label():
    r = kavwumod.mod(pd.Series([7.0, 8.0], index=[0, 1]), pd.Series([3.0, 5.0], index=[1, 2]))
    assert r.index.tolist() == [0, 1, 2] and bits(r.to_numpy()).tolist() == bits([np.nan, 2.0, np.nan]).tolist()


@pytest.mark.parametrize("function", [f for f in FUNCTIONS if f.name in ("mod", "abs")], ids=str)
def test_pandas_gets_these_results_not_its_own_operators(function):
    """pandas sends a ufunc named mod or abs to its own % and abs(): these two
    ufuncs are named otherwise, so a Series gets the module's remainder (sign
    of x) and NaN for infinities."""
    x = np.array([-7.0, 7.0, np.inf, -2.5])
    assert (bits(function(pd.Series(x)).to_numpy()) == bits(function(x))).all()
    assert (bits(function(pd.DataFrame({"a": x})).to_numpy()[:, 0]) == bits(function(x))).all()


# --- statuses -------------------------------------------------------------

def test_status_enum_and_names():
    assert [int(s) for s in kavwumod.Status] == [_core.OK, _core.MISSING_OPERAND, _core.INVALID_ARGUMENT]
    assert [kavwumod.status_name(s) for s in kavwumod.Status] == ["ok", "missing operand", "invalid argument"]
    assert kavwumod.status_name(12345) == "unknown status"


@pytest.mark.parametrize("call, code", [
    (lambda: kavwumod.sqrt_status(4.0), kavwumod.Status.OK),
    (lambda: kavwumod.sqrt_status(float("-inf")), kavwumod.Status.MISSING_OPERAND),
    (lambda: kavwumod.sqrt_status(None), kavwumod.Status.MISSING_OPERAND),
    (lambda: kavwumod.mod_status(1.0, 0.0), kavwumod.Status.INVALID_ARGUMENT),
    (lambda: kavwumod.round_unit_status(1.0, -0.01), kavwumod.Status.INVALID_ARGUMENT),
    (lambda: kavwumod.round_decimals_status(1.0, 400), kavwumod.Status.INVALID_ARGUMENT),
    (lambda: kavwumod.round_status(1.0, 308), kavwumod.Status.INVALID_ARGUMENT),
    (lambda: kavwumod.round_status(1.0, -309), kavwumod.Status.INVALID_ARGUMENT),
    (lambda: kavwumod.trunc_len_status(1.0, 9), kavwumod.Status.INVALID_ARGUMENT),
    (lambda: kavwumod.recip_status(0.0), kavwumod.Status.INVALID_ARGUMENT),
], ids=["ok", "infinity", "None", "mod by zero", "negative unit", "unit below every double",
        "decimals whose unit is subnormal", "decimals whose unit is infinite", "length 9", "recip of zero"])
def test_statuses(call, code):
    result, status = call()
    assert type(status) is np.int32 and status == code
    assert (status == kavwumod.Status.OK) == (bits(float(result)) != QUIET_NAN_BITS)


# --- the package's conventions ---------------------------------------------

def test_every_function_is_a_ufunc_found_by_its_own_name():
    """Every ufunc and companion is named kav_ and its name here, a name
    numpy does not have (Dask tokenizes a ufunc with a numpy name as None, so
    that two of them would share their results; pandas would send mod and
    abs to its own operators), and pickling finds it by that name in
    kavwumod._core."""
    for f in FUNCTIONS:
        for ufunc, name in ((f.ufunc, f.name), (f.status_ufunc, f.name + "_status")):
            assert isinstance(ufunc, np.ufunc)
            own = "kav_" + name
            assert ufunc.__name__ == own and not hasattr(np, own)
            assert getattr(_core, own) is ufunc
            assert pickle.loads(pickle.dumps(ufunc)) is ufunc
            # numpy's signature line, then ours, which does not repeat it
            assert ufunc.__doc__.startswith(f"{own}(x") and ufunc.__doc__.count("casting=") == 1
    for function in (kavwumod.round, kavwumod.round_status):
        assert not isinstance(function, np.ufunc) and pickle.loads(pickle.dumps(function)) is function


PLAIN_FUNCTIONS = ["round", "round_status"]


def test_namespace_and_versions():
    public = [name for name in dir(kavwumod) if not name.startswith("_")]
    assert public == sorted(["Status", "library_version", "status_name"] + PLAIN_FUNCTIONS +
                            [f.name + s for f in FUNCTIONS for s in ("", "_status")])
    assert "__version__" in dir(kavwumod) and kavwumod.__version__.split(".")[0] == "3"
    assert kavwumod.library_version() == "1.1.0"
    assert "round" not in kavwumod.__all__ and "abs" not in kavwumod.__all__
    assert set(kavwumod.__all__) == set(public) - {"round", "abs"}
    # help(kavwumod) lists every function, those left out of __all__ too.
    for name in public:
        assert f"`{name}`" in kavwumod.__doc__, name


def test_a_refusal_leaks_no_dtype():
    """Each refused call used to keep a reference to the float64 (or int64)
    dtype for good."""
    for dtype, call in ((np.float64, lambda: kavwumod.sqrt(np.array([1j]))),
                        (np.int64, lambda: kavwumod.round_decimals(1.0, np.array([1j])))):
        before = sys.getrefcount(np.dtype(dtype))
        for _ in range(1000):
            with pytest.raises(TypeError):
                call()
        assert sys.getrefcount(np.dtype(dtype)) - before < 100, dtype


@pytest.mark.parametrize("dtype", [np.int16, np.int8, np.uint16, np.uint32], ids=lambda t: t.__name__)
def test_a_status_out_that_cannot_hold_every_int32_is_refused(dtype):
    """A status is an int32 code (120833 and 120836 do not fit 16 bits): an
    out= array for the statuses that cannot hold every int32 is refused
    before anything is written, where int16 took the codes cut short."""
    out = (np.zeros(3), np.zeros(3, dtype))
    with pytest.raises(TypeError, match="kavwumod.sqrt_status: the statuses cannot go to an array of " +
                       np.dtype(dtype).name):
        kavwumod.sqrt_status(np.array([4.0, -1.0, np.nan]), out=out)
    assert (out[0] == 0).all() and (out[1] == 0).all()
    with pytest.raises(TypeError, match="kavwumod.round_unit_status: the statuses"):
        kavwumod.round_unit_status(np.ones(3), 0.0, out=(np.zeros(3), np.zeros(3, dtype)))


@pytest.mark.parametrize("dtype", [np.int32, np.int64, np.float64, object], ids=str)
def test_a_status_out_that_holds_every_int32_gets_the_codes(dtype):
    status = np.zeros(3, dtype)
    kavwumod.sqrt_status(np.array([4.0, -1.0, np.nan]), out=(np.zeros(3), status))
    assert status.tolist() == [kavwumod.Status.OK, kavwumod.Status.INVALID_ARGUMENT, kavwumod.Status.MISSING_OPERAND]


def test_stub_types_every_function():
    stub = (Path(kavwumod.__file__).parent / "__init__.pyi").read_text()
    for f in FUNCTIONS:
        for name in (f.name, f.name + "_status"):
            assert f"\n{name}: " in stub, name
    for name in PLAIN_FUNCTIONS:
        assert f"\ndef {name}(x" in stub, name


def test_stub_protocols_hold_of_the_ufuncs():
    """The stub types each ufunc by a protocol (numpy.ufunc is final in
    numpy's stubs): every attribute and method a protocol names, its own and
    its bases', the ufunc has, and nin and nout are the counts it declares."""
    tree = ast.parse((Path(kavwumod.__file__).parent / "__init__.pyi").read_text())
    classes = {node.name: node for node in tree.body if isinstance(node, ast.ClassDef)}

    def members(name):
        node = classes[name]
        own = {f.name: f for f in node.body if isinstance(f, ast.FunctionDef)}
        for base in node.bases:
            if isinstance(base, ast.Name) and base.id in classes:
                own = {**members(base.id), **own}
        return own

    typed = [(node.target.id, node.annotation.id) for node in tree.body
             if isinstance(node, ast.AnnAssign) and isinstance(node.annotation, ast.Name)
             and node.annotation.id in classes]
    assert len(typed) == 2 * len(FUNCTIONS)
    for name, protocol in typed:
        ufunc = getattr(kavwumod, name)
        for member, definition in members(protocol).items():
            assert hasattr(ufunc, member), (name, member)
            count = definition.returns
            if member in ("nin", "nout"):
                assert ast.literal_eval(count.slice) == getattr(ufunc, member), (name, member)


# --- threads --------------------------------------------------------------

def test_long_columns_release_the_gil():
    """While one thread computes a long column, another runs Python and sees
    the column half written; with the GIL held it never could. (A busy
    machine may not schedule the watcher in time once; it tries again.)"""
    x = np.full(6_000_000, 0.5)
    out = np.empty_like(x)
    for attempt in range(50):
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
