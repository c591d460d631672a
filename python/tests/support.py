"""What the package's tests share: the functions, their C counterparts, bits
of doubles and mixed operands."""
import struct
from dataclasses import dataclass

import numpy as np

import kavwumod

QUIET_NAN_BITS = 0x7FF8000000000000  # what the library writes for a missing result


@dataclass(frozen=True)
class Function:
    """A function of the package as the tests call it: `name` in the
    package, `c_name` in the C API (kav_<c_name>), and `y`, the second
    operand the tests give when they vary only x (None: one operand)."""

    name: str
    c_name: str
    y: float = None

    def __call__(self, x, y=None, **options):
        f = getattr(kavwumod, self.name)
        if self.c_name == "round1" or self.y is None:
            return f(x, **options)
        return f(x, self.y if y is None else y, **options)

    def __str__(self):
        return self.c_name if self.name == "round" else self.name


FUNCTIONS = [
    Function("abs", "abs"),
    Function("sign", "sign"),
    Function("sqrt", "sqrt"),
    Function("recip", "recip"),
    Function("ceil", "ceil"),
    Function("floor", "floor"),
    Function("snap", "snap"),
    Function("int_part", "int"),
    Function("round", "round1"),
    Function("round", "round", 0.01),
    Function("mod", "mod", 0.7),
    Function("trunc_len", "trunc_len", 4.0),
]
BY_C_NAME = {f.c_name: f for f in FUNCTIONS}
PAIRS = [f for f in FUNCTIONS if f.y is not None]


def bits(value):
    """The bits of a double, or of each double of an array."""
    if isinstance(value, np.ndarray):
        return np.ascontiguousarray(value, dtype=np.float64).view(np.uint64)
    return struct.unpack("<Q", struct.pack("<d", value))[0]


def double(b):
    return struct.unpack("<d", struct.pack("<Q", b))[0]


def per_value(function, x, y=None):
    """The function on each value of x (and y), through the package's
    per-value path: the reference for the column path."""
    y = function.y if y is None else y
    x, y = np.broadcast_arrays(np.asarray(x, np.float64), np.asarray(0.0 if y is None else y, np.float64))
    out = np.empty(x.shape)
    codes = np.empty(x.shape, np.int32)
    for i in np.ndindex(x.shape):
        out[i], codes[i] = function(float(x[i]), float(y[i]), status=True)
    return out, codes


def mixed(rng, n):
    """n operands of every sort: random bits, decimals, values a few units
    from integers and halves, integers, large and tiny values, zeros,
    infinities and NaNs."""
    sign = rng.choice([-1.0, 1.0], n)
    magnitude = 10.0 ** rng.uniform(-3, 6, n)
    near = np.round(magnitude) + rng.choice([0, 0.5], n)
    sorts = [
        rng.integers(0, 2**64, n, dtype=np.uint64).view(np.float64),
        sign * np.round(magnitude, 2),
        sign * np.round(magnitude, 3),
        sign * near,
        sign * np.nextafter(near, near + rng.choice([-1, 1], n) * np.inf),
        sign * (near + rng.integers(-3000, 3000, n) * np.spacing(near)),
        sign * 10.0 ** rng.uniform(9, 300, n),
        sign * rng.integers(0, 2**52, n, dtype=np.uint64).view(np.float64),  # subnormals
        rng.choice([0.0, -0.0, np.inf, -np.inf, np.nan], n),
    ]
    pick = rng.integers(0, len(sorts), n)
    return np.choose(pick, sorts)


def second_operands(rng, function, n):
    """Second operands for `function`: usual ones, and some outside its domain."""
    if function.c_name == "trunc_len":
        usual = rng.choice([3.0, 4.0, 5.5, 6.0, 7.0, 8.0], n)
        odd = rng.choice([2.9, 8.5, 0.0, -4.0, np.nan, np.inf], n)
    elif function.c_name == "round":
        usual = rng.choice([0.01, 0.1, 0.001, 1.0, 5.0, 0.25, 0.05, 1e-5, 2.5, 1e3], n)
        odd = np.concatenate([mixed(rng, n - n // 2), rng.choice([0.0, -0.01, 5e-324], n // 2)])
    else:
        usual = rng.choice([3.0, -3.0, 0.1, 0.7, 1.0, 1e-3, 7.0], n)
        odd = mixed(rng, n)
    return np.where(rng.random(n) < 0.8, usual, odd)
