"""The docstrings of the ufuncs, by name. numpy shows each after the ufunc's
signature line, which it writes itself; the examples run as doctests
(kavwumod.__test__). Each function's ``<name>_status`` companion gets its
docstring from the function's."""

DOCS = {
    "abs": """Absolute value; -0.0 gives +0.0.

>>> kavwumod.abs([-2.5, -0.0, float("-inf")])
array([2.5, 0. , nan])
""",
    "sign": """1.0 for x > 0, -1.0 for x < 0, +0.0 for either zero.

>>> kavwumod.sign(np.array([-3.0, -0.0, 0.5]))
array([-1.,  0.,  1.])
""",
    "sqrt": """Square root, formed with a 64-bit significand and rounded once more to a
double (so it may differ from np.sqrt in the last bit); -0.0 gives -0.0; a
negative x is invalid and gives NaN.

>>> kavwumod.sqrt([2.0, -0.0, -1.0])
array([ 1.41421356, -0.        ,         nan])
""",
    "recip": """1 / x, formed like the square root. Zeros, and any |x| <= 2**-1024 whose
reciprocal exceeds every double, are invalid: NaN, where numpy gives inf.

>>> kavwumod.recip([4.0, -0.5, 0.0])
array([ 0.25, -2.  ,   nan])
""",
    "ceil": """Tolerant ceiling: the ceiling of x - 1.000000000001E-12, so that a value
just above an integer by representation error gives that integer, and
ceil(0.0) is -0.0.

>>> kavwumod.ceil([3.0000000000005, 0.0, 2.1])
array([ 3., -0.,  3.])
""",
    "floor": """Tolerant floor: the floor of x + 1.000000000001E-12, so that a value just
below an integer by representation error gives that integer; never -0.0.

>>> kavwumod.floor([2.9999999999995, -0.0, -2.1])
array([ 3.,  0., -3.])
""",
    "snap": """The integer n when x lies within 1.000000000001E-12 of it, else x
unchanged.

>>> kavwumod.snap([2.9999999999995, 2.5])
array([3. , 2.5])
""",
    "int_part": """Integer part, with the tolerance of `floor` and `ceil`: the tolerant floor
for x > 0, the tolerant ceiling for x <= 0 (so int_part(0.0) is -0.0), x
itself beyond 2**53. It is not np.trunc, which has no tolerance and keeps
+0.0.

>>> kavwumod.int_part([-2.9999999999995, 2.7, 0.0])
array([-3.,  2., -0.])
""",
    "mod": """Remainder of truncated division of x (x1) by y (x2), x - y * trunc(x / y),
each step with a 64-bit significand.

The remainder has the sign of x, as np.fmod's: it is not np.mod or Python's
%, whose remainder has the sign of y. A zero remainder is +0.0. While the
quotient is below 2**11 the remainder is exact; beyond that the rounding of
the product y * trunc(x / y) shows, as it always has in the host. y = 0 is
invalid and gives NaN. (The ufunc is named kav_mod: pandas would send one
named mod to its own %.)

>>> kavwumod.mod([7.0, -7.0, 7.0, -6.0], [3.0, 3.0, -3.0, 3.0])
array([ 1., -1.,  1.,  0.])
>>> -7.0 % 3.0, np.mod(-7.0, 3.0)
(2.0, 2.0)
>>> kavwumod.mod(6.7e19, 7.0)
-4.0
""",
    "round_unit": """x (x1) rounded to a multiple of unit (x2), halves away from zero, with a
relative tolerance that absorbs the representation error of decimals.

The second operand is a unit: round_unit(x, 0.01) rounds to hundredths,
round_unit(x, 0.05) to twentieths, round_unit(x, 2) to a multiple of 2. For
a count of decimals, write round(x, 2), numpy's signature (round_decimals
is its ufunc). The unit 1 rounds to an integer, as round(x) does.

The tolerance is relative to the count of units q = |x| / unit: q rounds up
when its fraction reaches 0.5 - min(q * 1E-12, 1E-6). So a count up to 10^6
is forgiven 1E-12 of itself, a larger one 1E-6 of a unit, and a count above
2**49 none: it rounds half up on its exact fraction. x comes back unchanged
once the count reaches 2**53. 4362.474999999999 lies 1E-12 below the half
between 4362.47 and 4362.48, which is 4.4E-10 units of 0.01 and within the
tolerance of the count 436247 (4.4E-7), so it rounds up, as the decimal
4362.475 it was meant to be does.

A unit below the smallest normal double (zero, negative or subnormal) is
invalid, as is a multiple beyond the largest double: NaN.

float32 data: a float32 holds 2.675 as 2.6749999523162841796875, below the
half by 4.8E-8, far more than the tolerance, so round_unit(np.float32(2.675),
0.01) is 2.67; a float32 unit 0.01 is 0.0099999997764825820922851562, so
round_unit(2.675, np.float32(0.01)) is 2.679999940097332. Convert float32
data through its shortest decimal text first: x.astype(str).astype(np.float64).

>>> kavwumod.round_unit(2.675, 0.01), kavwumod.round_unit(2.5, 1.0), kavwumod.round_unit(3.0, 2.0)
(2.68, 3.0, 4.0)
>>> kavwumod.round_unit([2.675, 1.03], 0.05)
array([2.7 , 1.05])
>>> kavwumod.round_unit(4362.474999999999, 0.01)
4362.48
>>> kavwumod.round_unit(np.float32(2.675), 0.01), kavwumod.round_unit(2.675, np.float32(0.01))
(2.67, 2.679999940097332)
>>> kavwumod.round_unit(np.array([2.675], np.float32).astype(str).astype(np.float64), 0.01)
array([2.68])
""",
    "round_decimals": """x (x1) rounded to d (x2) decimals: round_unit with the C library's unit of
d decimals, the double nearest 10**-d (the double that the decimal 1E-d
reads as) for -308 <= d <= 307. Outside that domain the unit is not a normal
double, and the result is NaN with the status INVALID_ARGUMENT. d is an
integer: negative d rounds to tens, hundreds, ...; a float d is refused,
since a unit is meant there: round_unit(x, unit). kavwumod.round(x,
decimals=0) is this ufunc with numpy's signature.

>>> kavwumod.round_decimals([2.675, 1.005, 15.0], 2)
array([ 2.68,  1.01, 15.  ])
>>> kavwumod.round_decimals(1234.5, -2)
1200.0
""",
    "trunc_len": """x (x1) as it reads back from a stored form of `length` (x2) bytes: the
`length` most significant bytes of the double kept, the others zero, so
that x is truncated toward zero to 52 - 8 * (8 - length) fraction bits. The
length is truncated to a whole number; outside 3..8 it is invalid (NaN).

>>> kavwumod.trunc_len(3.14159, [8, 4, 3, 9])
array([3.14159   , 3.14158821, 3.14111328,        nan])
""",
}

_STATUS_EXAMPLES = {
    "sqrt": """
>>> result, status = kavwumod.sqrt_status([4.0, -1.0, float("inf")])
>>> result, [kavwumod.Status(s).name for s in status]
(array([ 2., nan, nan]), ['OK', 'INVALID_ARGUMENT', 'MISSING_OPERAND'])
""",
}

for _name in list(DOCS):
    DOCS[_name + "_status"] = (
        f"{_name} with the status of each result: returns (result, status), the\n"
        f"status an int32 code of kavwumod.Status (OK, MISSING_OPERAND or\n"
        f"INVALID_ARGUMENT). Whenever the status is not OK the result is NaN.\n"
        + _STATUS_EXAMPLES.get(_name, ""))
del _name
