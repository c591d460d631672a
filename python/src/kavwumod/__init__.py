# kavwumod: the module's numeric functions as numpy ufuncs. The docstrings,
# the module's included, are made from the user's contract (catalog/contract/,
# by catalog/contract/generate.py) into ._docs.
import enum as _enum
import sys as _sys

import numpy as _numpy

from . import _core
from ._docs import DOCS as _DOCS, MODULE as __doc__  # noqa: F401 (the module's docstring)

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
    return _rounding("round", _UFUNCS["round_decimals"], x, decimals, out, kwargs)[0]


def round_status(x, decimals=0, out=None, **kwargs):
    result, status = _rounding("round_status", _UFUNCS["round_decimals_status"], x, decimals, out, kwargs)
    return result if status is None else (result, status)


# Their docstrings, as every function's, are the contract's (._docs).
round.__doc__ = _DOCS["round"]
round_status.__doc__ = _DOCS["round_status"]

_FUNCTIONS = ["round", "round_status"]

# abs and round stay out of a star import, which would hide the built-ins.
__all__ = sorted(["Status", "library_version", "status_name"] +
                 [name for name in list(_UFUNCS) + _FUNCTIONS if name not in ("abs", "round")])

# doctest does not look into ufuncs; it finds their examples here.
__test__ = {name: doc for name, doc in _DOCS.items() if ">>>" in doc and name in _UFUNCS}


def __dir__():
    return sorted(["Status", "library_version", "status_name", "__version__"] + list(_UFUNCS) + _FUNCTIONS)


del _enum
