"""What the package's tests share: the functions (as the package's core
makes them from the library's list), their C counterparts, bits of doubles
and mixed operands."""
import ctypes
import os
import re
import struct
from dataclasses import dataclass

import numpy as np

import kavwumod
from kavwumod import _core

QUIET_NAN_BITS = 0x7FF8000000000000  # what the library writes for a missing result

# The second operand the tests give when they vary only x, by its name.
USUAL_SECOND = {"y": 0.7, "unit": 0.01, "length": 4.0, "d": 2}


@dataclass(frozen=True)
class Function:
    """A ufunc of the package as the tests call it: `name` in the package,
    `c_name` in the C API (kav_<c_name>), `second` the second operand's name
    (None: one operand), and `y`, the second operand given by default."""

    name: str
    c_name: str
    second: str = None
    y: object = None

    @property
    def ufunc(self):
        return getattr(kavwumod, self.name)

    @property
    def status_ufunc(self):
        return getattr(kavwumod, self.name + "_status")

    def operands(self, x, y=None):
        return (x,) if self.second is None else (x, self.y if y is None else y)

    def __call__(self, x, y=None, **options):
        return self.ufunc(*self.operands(x, y), **options)

    def with_status(self, x, y=None, **options):
        return self.status_ufunc(*self.operands(x, y), **options)

    def __str__(self):
        return self.c_name if self.c_name == "round1" else self.name


FUNCTIONS = [Function(name, c_name, second, USUAL_SECOND.get(second)) for name, c_name, second in _core.functions()]
# Rounding without a unit (the C library's kav_round1) is round_unit with the unit 1.
ROUND1 = Function("round_unit", "round1", "unit", 1.0)
ALL = FUNCTIONS + [ROUND1]
# The functions as the C library has them (round_decimals is round_unit's).
BY_C_NAME = {f.c_name: f for f in ALL if f.name != "round_decimals"}
PAIRS = [f for f in FUNCTIONS if f.second is not None]
DECIMALS = next(f for f in FUNCTIONS if f.name == "round_decimals")


def bits(value):
    """The bits of a double, or of each double of an array."""
    if isinstance(value, (np.ndarray, list)):
        return np.ascontiguousarray(value, dtype=np.float64).view(np.uint64)
    return struct.unpack("<Q", struct.pack("<d", value))[0]


def double(b):
    return struct.unpack("<d", struct.pack("<Q", b))[0]


def load_c_library(path=None):
    """The C library built by CMake (KAVWUMOD_C_LIBRARY), its functions of
    one value declared for ctypes; None when it is not given."""
    path = path or os.environ.get("KAVWUMOD_C_LIBRARY")
    if not path:
        return None
    library = ctypes.CDLL(path)
    double_type, result = ctypes.c_double, ctypes.POINTER(ctypes.c_double)
    for f in ALL:
        getattr(library, f"kav_{f.c_name}").argtypes = [double_type] * (1 if f.c_name == "round1" or
                                                                          f.second is None else 2) + [result]
    library.kav_decimal_unit.argtypes = [ctypes.c_int32]
    library.kav_decimal_unit.restype = double_type
    return library


def unit_of_decimals(library, d):
    """The unit round_decimals uses for d, by the C library's one rule for
    counts of decimals (a count beyond int32 is the nearest int32)."""
    return library.kav_decimal_unit(max(-2**31, min(2**31 - 1, int(d))))


def reference(library, function, x, y=None):
    """The function on each value of x (and y), by the C library's functions
    of one value: (results, statuses) as arrays of the broadcast shape."""
    y = function.y if y is None else y
    y_type = np.int64 if function.name == "round_decimals" else np.float64
    x, y = np.broadcast_arrays(np.asarray(x, np.float64), np.asarray(0 if y is None else y, y_type))
    out = np.empty(x.shape)
    codes = np.empty(x.shape, np.int32)
    c_function = getattr(library, f"kav_{function.c_name}")
    value = ctypes.c_double()
    for i in np.ndindex(x.shape):
        if function.c_name == "round1" or function.second is None:
            codes[i] = c_function(float(x[i]), ctypes.byref(value))
        elif function.name == "round_decimals":
            codes[i] = c_function(float(x[i]), unit_of_decimals(library, y[i]), ctypes.byref(value))
        else:
            codes[i] = c_function(float(x[i]), float(y[i]), ctypes.byref(value))
        out[i] = value.value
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
    if function.second == "length":
        usual = rng.choice([3.0, 4.0, 5.5, 6.0, 7.0, 8.0], n)
        odd = rng.choice([2.9, 8.5, 0.0, -4.0, np.nan, np.inf], n)
    elif function.second == "unit":
        usual = rng.choice([0.01, 0.1, 0.001, 1.0, 5.0, 0.25, 0.05, 1e-5, 2.5, 1e3], n)
        odd = np.concatenate([mixed(rng, n - n // 2), rng.choice([0.0, -0.01, 5e-324], n // 2)])
    elif function.second == "d":
        # Counts of every size, and some outside the domain (-308..307) and
        # beyond int32.
        return np.where(rng.random(n) < 0.9, rng.integers(-8, 12, n),
                        rng.choice([-309, -308, 307, 308, 400, 2**31, -2**40], n))
    else:
        usual = rng.choice([3.0, -3.0, 0.1, 0.7, 1.0, 1e-3, 7.0], n)
        odd = mixed(rng, n)
    return np.where(rng.random(n) < 0.8, usual, odd)


# --- the case files (cases/README.md) ---------------------------------------

@dataclass(frozen=True)
class Case:
    """A case of the case files as the library sees it: `function` the C
    name (round1 for round with one argument), x and y (None for one
    operand) and result (None for the missing value) by their bits, status
    the code, label the file, line and name."""

    label: str
    function: str
    x: int
    y: int
    result: int
    status: int


HEX = re.compile(r"[0-9A-Fa-f]{1,16}")
WORDS = {"cw=same", "cw=nearest", "y=unreadable"}


def read_cases(folder):
    """The cases of every *.cases file of a folder, in the order of their
    names, that have a counterpart in the library: a function of one operand
    whatever the argument count, round1 for round with one, a function of
    two with two (the library has no argument block)."""
    cases = []
    files = sorted(f for f in os.listdir(folder) if f.endswith(".cases"))
    if not files:
        raise ValueError(f"no case files in {folder}")
    for file in files:
        path = os.path.join(folder, file)
        with open(path) as text:
            for number, line in enumerate(text, 1):
                words, _, name = line.partition("#")
                words = words.split()
                if not words:
                    continue
                where = f"{os.path.basename(folder)}/{file}:{number}" + (f" ({name.strip()})" if name.strip() else "")
                function, x, y, count, flags, arrow, result, status, after, *rest = words + [""] * (9 - len(words))
                if not (function in BY_C_NAME and function != "round1" and all(HEX.fullmatch(w) for w in (x, y))
                        and re.fullmatch(r"[-+]?[0-9]+", count) and re.fullmatch(r"[0-9A-Fa-f]{1,2}", flags)
                        and arrow == "->" and (result == "missing" or HEX.fullmatch(result))
                        and re.fullmatch(r"[0-9A-Fa-f]{1,8}", status) and re.fullmatch(r"[0-9A-Fa-f]{1,2}", after)
                        and set(rest) <= WORDS and len(set(rest)) == len(rest)):
                    raise ValueError(f"{where}: cannot read the case")
                f = BY_C_NAME[function]
                if f.second is not None and int(count) == 1 and function == "round":
                    f = ROUND1
                elif f.second is not None and int(count) != 2:
                    continue
                cases.append(Case(where, f.c_name, int(x, 16), None if f.second is None or f is ROUND1 else int(y, 16),
                                  None if result == "missing" else int(result, 16), int(status, 16)))
    return cases
