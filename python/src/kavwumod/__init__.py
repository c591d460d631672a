"""kavwumod: the module's numeric functions for numpy and pandas, with its
exact results.

>>> import kavwumod
>>> kavwumod.round(2.675, 0.01)
2.68
>>> kavwumod.floor([2.9999999999995, -0.5])
[3.0, -1.0]

Every function takes a number, a list or tuple, a numpy array of any shape
and memory layout, or a pandas Series or DataFrame, and gives back the same
kind: a float for a number; a list, tuple or ndarray of the same shape; a
Series or DataFrame with the same index, columns and name. A second operand
is broadcast as numpy broadcasts. Integers, bools and float32 are converted
to float64; complex numbers, strings and objects are refused with a
TypeError. pandas' nullable dtypes (Float64, Int64, ...) give a Float64
result, with ``pd.NA`` wherever the result is missing.

Each function also takes ``out=``, a float64 ndarray of the result's shape
that receives the results and is returned, as numpy's ``out=`` is, and
``status=True``, which returns ``(result, status)``: the codes of `Status`
(int32, in the same kind as the result; a `Status` for a number).

Missing values are NaN both ways: a NaN operand gives NaN. An operand outside
a function's domain (a negative square root, a zero divisor, ...) also gives
NaN, with the status INVALID_ARGUMENT, never an exception.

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
  argument of `round` is a *unit*, not a count of decimals: ``round(x, 2)``
  rounds to a multiple of 2. Write ``round(x, 0.01)`` or
  ``round(x, decimals=2)`` for two decimals.
- **mod is the truncated remainder**, ``x - y * trunc(x / y)``, with the sign
  of x, like ``np.fmod`` and ``math.fmod``; not ``np.mod`` or Python's ``%``,
  which take the sign of y. A zero remainder is +0.0.
- **Extended precision.** Every function computes with a 64-bit significand
  and rounds to a double once, when it stores the result, as the module does
  in its host; `sqrt` and `recip` therefore round twice and may differ from
  numpy's in the last bit.

Large inputs are computed with the GIL released, so threads may run the
functions at once.
"""
import operator

from . import _core
from ._dispatch import Status, apply

# abs and round stay out of a star import, which would hide the built-ins.
__all__ = ["Status", "ceil", "floor", "int_part", "library_version", "mod", "recip", "sign", "snap", "sqrt",
           "status_name", "trunc_len"]

_C = _core.functions


def status_name(code):
    """The name of a status code.

    >>> kavwumod.status_name(kavwumod.Status.INVALID_ARGUMENT)
    'invalid argument'
    """
    return _core.status_name(int(code))


def library_version():
    """The version of the C library inside the package."""
    return _core.library_version()


def abs(x, *, out=None, status=False):
    """Absolute value; -0.0 gives +0.0.

    >>> kavwumod.abs([-2.5, -0.0, float("-inf")])
    [2.5, 0.0, nan]
    """
    return apply("abs", _C["abs"], x, out=out, status=status)


def sign(x, *, out=None, status=False):
    """1.0 for x > 0, -1.0 for x < 0, +0.0 for either zero.

    >>> kavwumod.sign(np.array([-3.0, -0.0, 0.5]))
    array([-1.,  0.,  1.])
    """
    return apply("sign", _C["sign"], x, out=out, status=status)


def sqrt(x, *, out=None, status=False):
    """Square root, formed with a 64-bit significand and rounded once more to
    a double (so it may differ from np.sqrt in the last bit); -0.0 gives
    -0.0; a negative x is invalid and gives NaN.

    >>> kavwumod.sqrt([2.0, -0.0, -1.0], status=True)
    ([1.4142135623730951, -0.0, nan], [0, 0, 120836])
    """
    return apply("sqrt", _C["sqrt"], x, out=out, status=status)


def recip(x, *, out=None, status=False):
    """1 / x, formed like the square root. Zeros, and any |x| <= 2**-1024
    whose reciprocal exceeds every double, are invalid: NaN, where numpy
    gives inf.

    >>> kavwumod.recip([4.0, -0.5, 0.0])
    [0.25, -2.0, nan]
    """
    return apply("recip", _C["recip"], x, out=out, status=status)


def ceil(x, *, out=None, status=False):
    """Tolerant ceiling: the ceiling of x - 1.000000000001E-12, so that a
    value just above an integer by representation error gives that integer,
    and ceil(0.0) is -0.0.

    >>> kavwumod.ceil([3.0000000000005, 0.0, 2.1])
    [3.0, -0.0, 3.0]
    """
    return apply("ceil", _C["ceil"], x, out=out, status=status)


def floor(x, *, out=None, status=False):
    """Tolerant floor: the floor of x + 1.000000000001E-12, so that a value
    just below an integer by representation error gives that integer; never
    -0.0.

    >>> kavwumod.floor([2.9999999999995, -0.0, -2.1])
    [3.0, 0.0, -3.0]
    """
    return apply("floor", _C["floor"], x, out=out, status=status)


def snap(x, *, out=None, status=False):
    """The integer n when x lies within 1.000000000001E-12 of it, else x
    unchanged.

    >>> kavwumod.snap([2.9999999999995, 2.5])
    [3.0, 2.5]
    """
    return apply("snap", _C["snap"], x, out=out, status=status)


def int_part(x, *, out=None, status=False):
    """Integer part, with the tolerance of `floor` and `ceil`: the tolerant
    floor for x > 0, the tolerant ceiling for x <= 0 (so int_part(0.0) is
    -0.0), x itself beyond 2**53. It is not np.trunc, which has no tolerance
    and keeps +0.0.

    >>> kavwumod.int_part([-2.9999999999995, 2.7, 0.0])
    [-3.0, 2.0, -0.0]
    """
    return apply("int_part", _C["int"], x, out=out, status=status)


def mod(x, y, *, out=None, status=False):
    """Remainder of truncated division, x - y * trunc(x / y), each step with
    a 64-bit significand.

    The remainder has the sign of x, as np.fmod's: it is not np.mod or
    Python's %, whose remainder has the sign of y. A zero remainder is +0.0.
    While the quotient is below 2**11 the remainder is exact; beyond that the
    rounding of the product y * trunc(x / y) shows, as it always has in the
    host. y = 0 is invalid and gives NaN.

    >>> kavwumod.mod([7.0, -7.0, 7.0, -6.0], [3.0, 3.0, -3.0, 3.0])
    [1.0, -1.0, 1.0, 0.0]
    >>> -7.0 % 3.0, float(np.mod(-7.0, 3.0))
    (2.0, 2.0)
    >>> kavwumod.mod(6.7e19, 7.0)
    -4.0
    """
    return apply("mod", _C["mod"], x, y, out=out, status=status)


def round(x, unit=None, *, decimals=None, out=None, status=False):
    """x rounded to a multiple of `unit`, halves away from zero, with a
    relative tolerance that absorbs the representation error of decimals.

    The second argument is a unit, not a number of decimals as in numpy's
    and pandas' round(x, 2), where 2 means two decimals: here round(x, 2)
    rounds to a multiple of 2. For two decimals write round(x, 0.01), or
    round(x, decimals=2), which takes the unit nearest 10**-2. Without unit or
    decimals, x is rounded to an integer.

    A unit below the smallest normal double (zero, negative or subnormal) is
    invalid, as is a multiple beyond the largest double: NaN.

    >>> kavwumod.round(2.675, 0.01), kavwumod.round(1.005, decimals=2)
    (2.68, 1.01)
    >>> float(np.round(1.005, 2)), float(np.round(0.125, 2)), kavwumod.round(0.125, 0.01)
    (1.0, 0.12, 0.13)
    >>> kavwumod.round([2.5, -2.5, 7.5]), kavwumod.round(7.5, 5)
    ([3.0, -3.0, 8.0], 10.0)
    """
    if decimals is not None:
        if unit is not None:
            raise TypeError("kavwumod.round: give unit or decimals, not both")
        try:
            decimals = operator.index(decimals)
        except TypeError:
            raise TypeError(f"kavwumod.round: decimals must be an integer, not {type(decimals).__name__}") from None
        unit = float(f"1e{-decimals}")
    if unit is None:
        return apply("round", _C["round1"], x, out=out, status=status)
    return apply("round", _C["round"], x, unit, role="unit", out=out, status=status)


def trunc_len(x, length, *, out=None, status=False):
    """x as it reads back from a stored form of `length` bytes: the `length`
    most significant bytes of the double kept, the others zero, so that x is
    truncated toward zero to 52 - 8 * (8 - length) fraction bits. The length
    is truncated to a whole number; outside 3..8 it is invalid (NaN).

    >>> kavwumod.trunc_len(3.14159, [8, 4, 3, 9])
    [3.14159, 3.1415882110595703, 3.14111328125, nan]
    """
    return apply("trunc_len", _C["trunc_len"], x, length, role="length", out=out, status=status)
