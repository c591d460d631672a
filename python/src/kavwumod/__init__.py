"""kavwumod: the module's numeric functions as numpy ufuncs, with its exact
results.

>>> import kavwumod
>>> kavwumod.round(1.005, 0.01), np.round(1.005, 2)
(1.01, 1.0)
>>> kavwumod.floor([2.9999999999995, -0.5])
array([ 3., -1.])

Every function is a numpy ufunc: numpy broadcasts its operands and handles
``out=``, ``where=``, casting, shapes and memory layouts, and pandas, Dask
and xarray objects apply it as one of their own (a Series keeps its index and
name, a nullable array its mask, a Dask array stays lazy, a DataArray keeps
its coordinates). A number gives a ``numpy.float64``, a list an ndarray.

The functions: `round` (to a unit), `round_decimals`, `mod`, `ceil`,
`floor`, `snap`, `int_part`, `trunc_len`, `abs`, `sign`, `sqrt` and `recip`;
each has a companion ``<name>_status`` that returns ``(result, status)``,
the status an int32 code of `Status` for each result.

Missing values are NaN both ways: NaN and +-inf give NaN with the status
MISSING_OPERAND. An operand outside a function's domain (a negative square
root, a zero divisor, ...) gives NaN with the status INVALID_ARGUMENT, never
an exception. Python objects (a list holding None, an object-dtype Series)
are read one by one: None and ``pd.NA`` are missing values, anything else
goes through ``float()``; text, and whatever ``float()`` refuses, raise a
TypeError naming the function and the operand. Integers convert as numpy
converts them (exactly up to 2**53), float32 widens exactly: see `round` for
what that means for float32 data.

Where the results differ from numpy's, on purpose:

- **+-inf is a missing value**, like NaN: every function gives NaN for it.
- **Tolerant integer functions.** `ceil`, `floor`, `snap` and `int_part`
  absorb the representation error of a decimal: a value within
  1.000000000001E-12 of an integer counts as that integer, so
  ``floor(2.9999999999995)`` is 3.0 where ``np.floor`` gives 2.0.
- **Signs of zero.** ``ceil(0.0)`` and ``int_part(0.0)`` are -0.0; `floor`,
  `snap`, `sign` and `mod` never give -0.0, nor does `abs`.
- **Rounding to a unit, halves away from zero**, with a relative tolerance:
  ``round(2.675, 0.01)`` is 2.68 and ``round(0.125, 0.01)`` 0.13, where
  Python's ``round`` and ``np.round`` give 2.67 and 0.12. The second
  operand of `round` is a *unit*, not a count of decimals: ``round(x, 2)``
  rounds to a multiple of 2. Write ``round(x, 0.01)`` or
  ``round_decimals(x, 2)`` for two decimals.
- **mod is the truncated remainder**, ``x - y * trunc(x / y)``, with the sign
  of x, like ``np.fmod`` and ``math.fmod``; not ``np.mod`` or Python's ``%``,
  which take the sign of y. A zero remainder is +0.0.
- **Extended precision.** Every function computes with a 64-bit significand
  and rounds to a double once, when it stores the result, as the module does
  in its host; `sqrt` and `recip` therefore round twice and may differ from
  numpy's in the last bit.

pandas sends a ufunc named ``mod`` or ``abs`` to its own ``%`` and
``abs()``; so that a Series gets this module's results, those two ufuncs are
named ``kav_mod`` and ``kav_abs`` (``kavwumod.mod.__name__``). Every other
ufunc's ``__name__`` is its name here.

Long columns are computed with the GIL released, so threads may run the
functions at once.
"""
import enum as _enum

from . import _core
from ._docs import DOCS as _DOCS

__version__ = "2.0.0"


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

# abs and round stay out of a star import, which would hide the built-ins.
__all__ = sorted(["Status", "library_version", "status_name"] +
                 [name for name in _UFUNCS if name not in ("abs", "round")])

# doctest does not look into ufuncs; it finds their examples here.
__test__ = {name: doc for name, doc in _DOCS.items() if ">>>" in doc}


def __dir__():
    return sorted(["Status", "library_version", "status_name", "__version__"] + list(_UFUNCS))


del _enum
