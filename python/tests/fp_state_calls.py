"""Every kind of call of the package under floating-point states a caller
may have set: every exception unmasked, the inexact one included, then the
same with rounding toward zero. Each call must give what it gives under the
default state (results bit for bit, refusals word for word) and leave the
exception masks and the rounding as it found them. Prints what differs and
exits 1; a SIGFPE ends the program with that signal. test_fp_state.py runs
it in a process of its own (x86-64 only: glibc's feenableexcept unmasks
exceptions there)."""
import ctypes
import ctypes.util
import fractions
import sys

import numpy as np

import kavwumod

libm = ctypes.CDLL(ctypes.util.find_library("m"))
FE_ALL_EXCEPT = 0x3D   # invalid, zero-divide, overflow, underflow, inexact (glibc on x86)
FE_TOWARDZERO = 0xC00


def controls():
    """The x87 control word and the MXCSR's control bits (masks, rounding,
    flush-to-zero), as fegetenv reads them; the flags are left out (numpy
    clears them around a ufunc)."""
    env = (ctypes.c_ubyte * 32)()
    libm.fegetenv(env)
    return bytes(env[0:2]), int.from_bytes(bytes(env[28:32]), "little") & ~0x3F


def canonical(value):
    """A result as bytes, or a refusal as its type and message."""
    if isinstance(value, tuple):
        return tuple(canonical(v) for v in value)
    if isinstance(value, (np.ndarray, np.generic)):
        return value.dtype.str, np.ascontiguousarray(value).tobytes()
    return type(value).__name__, value


x = np.array([2.675, -0.5, 0.0, -0.0, 1e300, 5e-324, np.nan, np.inf, 2.9999999999995, 4362.474999999999, -7.25,
              1.005, 0.125, 6.7e19, -2.5])
long_x = np.tile(x, 100)  # long enough for the column forms' vector and x87 paths
objects = np.array([2.675, None, "2.675", fractions.Fraction(1, 3), 2**64, "-0.125"], dtype=object)
text = np.array(["2.675", "1.005", "-0.125"])
raw = np.array([b"2.675", b"7.5"])
counts = np.array([2, 0, -1, 3, 400, -309, 308, 307, -308, 17, 1, 2, 5, 2, 2])
units = np.abs(x) + 0.01


def calls():
    for f in kavwumod.__dict__.values():
        if not isinstance(f, np.ufunc):
            continue
        if f.nin == 1:
            yield f.__name__, lambda f=f: f(x)
            yield f.__name__ + " long", lambda f=f: f(long_x)
            yield f.__name__ + " strided", lambda f=f: f(long_x[::3])
            yield f.__name__ + " number", lambda f=f: f(2.675)
            yield f.__name__ + " objects", lambda f=f: f(objects)
            yield f.__name__ + " text", lambda f=f: f(text)
            yield f.__name__ + " bytes", lambda f=f: f(raw)
        else:
            second = counts if "decimals" in f.__name__ else units
            one = 2 if "decimals" in f.__name__ else 0.01
            yield f.__name__, lambda f=f, y=second: f(x, y)
            yield f.__name__ + " one second operand", lambda f=f, y=one: f(long_x, y)
            yield f.__name__ + " objects", lambda f=f, y=one: f(objects, y)
            yield f.__name__ + " text", lambda f=f: f(x, np.array(["4"] * x.size))
    yield "round", lambda: kavwumod.round(long_x, 2)
    yield "round without decimals", lambda: kavwumod.round(x)
    yield "round of a number", lambda: kavwumod.round(2.675, 2)
    yield "round_status", lambda: kavwumod.round_status(x, counts)
    yield "round of objects", lambda: kavwumod.round(objects, 2)
    # Refusals, whose messages show what they were given.
    yield "round with a unit", lambda: kavwumod.round(x, 0.01)
    yield "round_status with a unit", lambda: kavwumod.round_status(x, np.array([0.05]))
    yield "text float() refuses", lambda: kavwumod.floor(np.array(["2.5", "n/a"]))
    yield "an object float() refuses", lambda: kavwumod.mod(np.array([2.5, 1j], dtype=object), 0.3)
    yield "a float count among objects", lambda: kavwumod.round_decimals(x[:2], np.array([None, 2.5], dtype=object))
    yield "complex numbers", lambda: kavwumod.sqrt(np.array([1j]))
    yield "a status out of int16", lambda: kavwumod.sqrt_status(x, out=(np.empty(x.size), np.empty(x.size, np.int16)))


def run_all():
    outcome = {}
    for name, call in calls():
        before = controls()
        try:
            got = canonical(call())
        except TypeError as refused:
            got = ("TypeError", str(refused))
        outcome[name] = (got, before == controls())
    return outcome


def main():
    usual = run_all()
    faults = [name for name, (_, kept) in usual.items() if not kept]
    default_env = (ctypes.c_ubyte * 32)()
    libm.fegetenv(default_env)
    for state in ("every exception unmasked", "every exception unmasked, rounding toward zero"):
        # The flags first cleared, as a caller that unmasks them must: an
        # unmasked exception whose flag is already set traps at the next x87
        # instruction, whoever runs it (the interpreter's start leaves the
        # x87 inexact flag set).
        libm.feclearexcept(FE_ALL_EXCEPT)
        if libm.feenableexcept(FE_ALL_EXCEPT) == -1:
            print("feenableexcept failed")
            return 1
        if "toward zero" in state:
            libm.fesetround(FE_TOWARDZERO)
        outcome = run_all()
        libm.fesetenv(default_env)
        for name, (got, kept) in outcome.items():
            if not kept:
                faults.append(f"{state}: {name}: the state changed")
            if got != usual[name][0]:
                faults.append(f"{state}: {name}: {got!r:.300} where the usual state gives {usual[name][0]!r:.300}")
    for fault in faults:
        print(fault)
    print(f"{len(usual)} calls under 3 states, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
