"""kavwumod: the module's numeric functions as numpy ufuncs, with its exact
results.

>>> import kavwumod
>>> kavwumod.round(1.005, 2), np.round(1.005, 2)
(1.01, 1.0)
>>> kavwumod.round_unit(2.675, 0.05)
2.7
>>> kavwumod.floor([2.9999999999995, -0.5])
array([ 3., -1.])

The functions (``help(kavwumod.NAME)`` describes each):

- `round` (x, decimals=0): x rounded to a count of decimals, numpy's
  signature (a plain function over the ufunc `round_decimals`), and
  `round_status`;
- `round_unit` (x, unit): x rounded to a multiple of a unit;
- `round_decimals` (x, d): the ufunc under `round`;
- `mod` (x, y): the remainder of truncated division;
- `trunc_len` (x, length): x as a stored form of fewer bytes reads back;
- `ceil`, `floor`, `snap`, `int_part`: tolerant ceiling, floor, snap to
  an integer and integer part;
- `abs`, `sign`, `sqrt`, `recip`: absolute value, sign, square root and
  reciprocal;
- beside each ufunc a companion ``<name>_status`` (`abs_status`,
  `ceil_status`, `floor_status`, `int_part_status`, `mod_status`,
  `recip_status`, `round_decimals_status`, `round_unit_status`,
  `sign_status`, `snap_status`, `sqrt_status`, `trunc_len_status`) that
  returns ``(result, status)``, the status an int32 code of `Status` for
  each result;
- `Status`, `status_name`, `library_version`.

`round` and `abs` stay out of ``from kavwumod import *``, which would hide
Python's own.

Every function but `round` and `round_status` is a numpy ufunc: numpy
broadcasts its operands and handles ``out=``, ``where=``, casting, shapes
and memory layouts, and pandas, Dask and xarray objects apply it as one of
their own (a Series keeps its index and name, a nullable array its mask, a
Dask array stays lazy, a DataArray keeps its coordinates). A number gives a
``numpy.float64``, a list an ndarray.

Missing values are NaN both ways: NaN and +-inf give NaN with the status
MISSING_OPERAND. An operand outside a function's domain (a negative square
root, a zero divisor, ...) gives NaN with the status INVALID_ARGUMENT, never
an exception. Python objects (a list holding None, an object-dtype Series)
and text arrays are read one by one: None and ``pd.NA`` are missing values,
anything else goes through ``float()``; whatever ``float()`` refuses raises a
TypeError naming the function and the operand. Integers convert as numpy
converts them (exactly up to 2**53), float32 widens exactly: see
`round_unit` for what that means for float32 data.

Where the results differ from numpy's, on purpose:

- **+-inf is a missing value**, like NaN: every function gives NaN for it.
- **Tolerant integer functions.** `ceil`, `floor`, `snap` and `int_part`
  absorb the representation error of a decimal: a value within
  1.000000000001E-12 of an integer counts as that integer, so
  ``floor(2.9999999999995)`` is 3.0 where ``np.floor`` gives 2.0.
- **Signs of zero.** ``ceil(0.0)`` and ``int_part(0.0)`` are -0.0; `floor`,
  `snap`, `sign` and `mod` never give -0.0, nor does `abs`.
- **Rounding halves away from zero**, with a relative tolerance:
  ``round(2.675, 2)`` is 2.68 and ``round(0.125, 2)`` 0.13, where Python's
  ``round`` and ``np.round`` give 2.67 and 0.12. `round` takes a count of
  decimals, as numpy's does; `round_unit` takes a unit (0.01, 0.05, 0.25,
  ...), so that ``round(x, 2)`` cannot mean a multiple of 2.
- **mod is the truncated remainder**, ``x - y * trunc(x / y)``, with the sign
  of x, like ``np.fmod`` and ``math.fmod``; not ``np.mod`` or Python's ``%``,
  which take the sign of y. A zero remainder is +0.0.
- **Extended precision.** Every function computes with a 64-bit significand
  and rounds to a double once, when it stores the result, as the module does
  in its host; `sqrt` and `recip` therefore round twice and may differ from
  numpy's in the last bit.

Every ufunc's ``__name__`` is ``kav_`` and its name here (``kav_floor``,
``kav_round_unit_status``), a name numpy has for none of its own: Dask names
tasks by a token of their function and gives a ufunc with a numpy name but
not numpy's no token of its own, and pandas would send ufuncs named ``mod``
or ``abs`` to its own operators. Pickling finds each by that name in
``kavwumod._core``.

The caller's floating-point state is left as it was, whatever exceptions it
unmasks. Long columns are computed with the GIL released, so threads may run
the functions at once.
"""
import enum as _enum
import sys as _sys

import numpy as _numpy

from . import _core
from ._docs import DOCS as _DOCS

__version__ = "3.0.0"


class Status(_enum.IntEnum):
    """The status codes of the C library, as the ``<name>_status``
    companions give them.

    >>> kavwumod.Status(kavwumod.sqrt_status(-1.0)[1]).name
    'INVALID_ARGUMENT'
    """

    OK = _core.OK                              #: a result was computed
    MISSING_OPERAND = _core.MISSING_OPERAND    #: an operand was missing (NaN, +-inf, None, pd.NA)
    INVALID_ARGUMENT = _core.INVALID_ARGUMENT  #: an operand lies outside the function's domain


def status_name(code):
    """The C library's name of a status code.

    >>> kavwumod.status_name(kavwumod.Status.INVALID_ARGUMENT)
    'invalid argument'
    """
    return _core.status_name(int(code))


def library_version():
    """The version of the C library inside the package.

    >>> kavwumod.library_version().count(".")
    2
    """
    return _core.library_version()


_UFUNCS = _core.make_ufuncs(_DOCS)
globals().update(_UFUNCS)


# --- round(x, decimals), numpy's signature over round_decimals ----------------

def _refuse_unit(name, decimals):
    """A count of decimals that is a float: the unit meant in its place."""
    shown = _core.shown(decimals)
    raise TypeError(f"kavwumod.{name}: decimals counts decimals, as numpy's round does (round(x, 2) is two "
                    f"decimals), and cannot be {shown}; for the unit {shown} write "
                    f"kavwumod.{name.replace('round', 'round_unit')}(x, {shown})")


def _check_count(name, decimals):
    """Refuses a float (a number, or an array or list of floats) as a count
    of decimals; the ufunc refuses the rest of what is no integer."""
    if isinstance(decimals, (float, _numpy.floating)):
        _refuse_unit(name, decimals)
    dtype = getattr(decimals, "dtype", None)
    if dtype is None and isinstance(decimals, (list, tuple)):
        dtype = _numpy.asarray(decimals).dtype
    if getattr(dtype, "kind", None) == "f":
        _refuse_unit(name, decimals)


def _call(name, ufunc, x, decimals, kwargs):
    """ufunc(x, decimals), its refusals told in the words of `name`: the
    ufunc's d is round's decimals."""
    try:
        return ufunc(x, decimals, **kwargs)
    except TypeError as refused:
        text = str(refused)
        for own in ("kavwumod.round_decimals_status: ", "kavwumod.round_decimals: "):
            if text.startswith(own):
                text = f"kavwumod.{name}: " + text[len(own):]
                if text.startswith(f"kavwumod.{name}: d "):
                    text = f"kavwumod.{name}: decimals " + text[len(f"kavwumod.{name}: d "):]
                raise TypeError(text) from refused.__cause__
        raise


def _by_column(name, ufunc, frame, decimals, kwargs):
    """round on a DataFrame: each float column rounded to its count (one
    for all, or by column name from a dict or a Series), the other columns
    as they were. Returns the frame, and the statuses of the rounded
    columns."""
    pandas = _sys.modules["pandas"]
    by_name = isinstance(decimals, (dict, pandas.Series))
    if by_name:
        for count in decimals.values if isinstance(decimals, pandas.Series) else decimals.values():
            _check_count(name, count)
    else:
        _check_count(name, decimals)
    result = frame.copy()
    statuses = []
    for i, column in enumerate(frame.columns):
        values = frame.iloc[:, i]
        if not pandas.api.types.is_float_dtype(values.dtype) or (by_name and column not in decimals):
            continue
        rounded = _call(name, ufunc, values, decimals[column] if by_name else decimals, kwargs)
        if isinstance(rounded, tuple):
            rounded, status = rounded
            statuses.append(status)
        result.isetitem(i, rounded)
    status = pandas.concat(statuses, axis=1) if statuses else pandas.DataFrame(index=frame.index)
    return result, status


def _rounding(name, ufunc, x, decimals, out, kwargs):
    pandas = _sys.modules.get("pandas")
    if pandas is not None and isinstance(x, pandas.DataFrame):
        if out is not None:
            raise TypeError(f"kavwumod.{name}: out= is not taken for a DataFrame")
        return _by_column(name, ufunc, x, decimals, kwargs)
    if isinstance(decimals, dict):
        given = f"{type(x).__module__}.{type(x).__qualname__}"
        raise TypeError(f"kavwumod.{name}: decimals by column name need a pandas DataFrame, not {given}")
    _check_count(name, decimals)
    if out is not None:
        kwargs = dict(kwargs, out=out)
    return _call(name, ufunc, x, decimals, kwargs), None


def round(x, decimals=0, out=None, **kwargs):
    """x rounded to `decimals` decimals, halves away from zero, with the
    tolerance of `round_unit`: numpy's ``round(a, decimals=0, out=None)``
    with the module's rounding, over the ufunc `round_decimals` (numpy's
    other keywords, ``where=`` and the rest, go to it).

    decimals counts decimals, as in numpy's, pandas' and Python's round:
    ``round(x, 2)`` is two decimals, a negative count rounds to tens,
    hundreds, ...; its unit is the double nearest 10**-decimals, and outside
    -308..307, where that is not a normal double, the result is NaN (status
    INVALID_ARGUMENT). A float is refused (a TypeError): for a unit, write
    ``round_unit(x, 0.01)``.

    On a DataFrame, as pandas' DataFrame.round: decimals is one count for
    every column, or counts by column name in a dict or a Series (a column
    it does not name is left alone); float columns are rounded, integer,
    boolean and text columns left as they are.

    >>> kavwumod.round(2.675, 2), kavwumod.round(0.125, 2), kavwumod.round(2.5)
    (2.68, 0.13, 3.0)
    >>> kavwumod.round([1234.5, 1250.0], -2)
    array([1200., 1300.])
    >>> import pandas as pd
    >>> kavwumod.round(pd.DataFrame({"price": [2.675], "rate": [0.12345], "n": [7]}), {"price": 2, "rate": 3})
       price   rate  n
    0   2.68  0.123  7
    """
    return _rounding("round", _UFUNCS["round_decimals"], x, decimals, out, kwargs)[0]


def round_status(x, decimals=0, out=None, **kwargs):
    """`round` with the status of each result: returns (result, status), the
    status an int32 code of kavwumod.Status, over the ufunc
    `round_decimals_status`. On a DataFrame the statuses are a DataFrame of
    the columns rounded.

    >>> result, status = kavwumod.round_status([2.675, None], 2)
    >>> result, [kavwumod.Status(s).name for s in status]
    (array([2.68,  nan]), ['OK', 'MISSING_OPERAND'])
    """
    result, status = _rounding("round_status", _UFUNCS["round_decimals_status"], x, decimals, out, kwargs)
    return result if status is None else (result, status)


_FUNCTIONS = ["round", "round_status"]

# abs and round stay out of a star import, which would hide the built-ins.
__all__ = sorted(["Status", "library_version", "status_name"] +
                 [name for name in list(_UFUNCS) + _FUNCTIONS if name not in ("abs", "round")])

# doctest does not look into ufuncs; it finds their examples here.
__test__ = {name: doc for name, doc in _DOCS.items() if ">>>" in doc}


def __dir__():
    return sorted(["Status", "library_version", "status_name", "__version__"] + list(_UFUNCS) + _FUNCTIONS)


del _enum
