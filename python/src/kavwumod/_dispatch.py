"""How the package's functions take operands and give results back.

Every operand becomes float64 numbers: a float for a number, an ndarray for
anything else. The compiled core then runs the C library's column form over
contiguous float64 buffers, copying an operand only when it is not one
already, and writing straight into ``out=`` when ``out`` is a contiguous
float64 array. Results come back in the kind of the richest operand: a
DataFrame or Series before an ndarray, an ndarray before a list or tuple, and
a float when every operand is a number.
"""
import enum
import numbers
import sys

import numpy as np

from . import _core

FLOAT = np.dtype(np.float64)
STATUS = np.dtype(np.int32)


class Status(enum.IntEnum):
    """The status codes of the C library (``status=True`` gives them)."""

    OK = _core.OK                              #: a result was computed
    MISSING_OPERAND = _core.MISSING_OPERAND    #: an operand was missing (NaN or +-inf)
    INVALID_ARGUMENT = _core.INVALID_ARGUMENT  #: an operand lies outside the domain


# Kinds of operand, by rank: the result takes the kind of the highest.
NUMBER, TUPLE, LIST, ARRAY, PANDAS = range(5)


class Operand:
    """One operand as numbers: ``values`` is a float (kind NUMBER) or a
    native float64 ndarray; ``source`` is what the caller passed; ``nullable``
    says, for pandas operands, which values use pandas' nullable dtypes (a
    bool, or one per column of a DataFrame)."""

    __slots__ = ("kind", "values", "source", "nullable")

    def __init__(self, kind, values, source, nullable=False):
        self.kind, self.values, self.source, self.nullable = kind, values, source, nullable


def _pandas():
    """pandas, if the program has imported it (a pandas object cannot exist
    otherwise)."""
    return sys.modules.get("pandas")


def _refuse(function, role, what):
    raise TypeError(f"kavwumod.{function}: {role} cannot be {what}; it takes real numbers (float, int or bool)")


def _numeric(dtype):
    """Real numbers that float64 holds without loss: bool, integers and
    floats up to 64 bits (long double is refused: it would lose bits)."""
    return dtype.kind in "biu" or (dtype.kind == "f" and dtype.itemsize <= 8)


def _nullable(dtype):
    """pandas' nullable numbers (Float64, Int64, boolean, ...): missing as pd.NA."""
    pd = _pandas()
    return getattr(dtype, "kind", None) in ("b", "i", "u", "f") and getattr(dtype, "na_value", None) is pd.NA


_TEXT = {"U": "str", "S": "bytes"}


def _array_values(function, role, array, container):
    if not _numeric(array.dtype):
        what = f"{container} of {_TEXT.get(array.dtype.kind, array.dtype)}"
        if array.dtype == object:  # name the first thing that is not a number
            odd = [v for v in array.flat if not isinstance(v, (numbers.Real, np.bool_))][:1]
            what = f"{container} holding {type(odd[0]).__name__}" if odd else what
        _refuse(function, role, what)
    return np.asarray(array, dtype=FLOAT)


def operand(function, role, value):
    """`value` as an Operand, or a TypeError naming the function and the type."""
    if isinstance(value, (float, int)):  # bool and numpy's float64 included
        return Operand(NUMBER, float(value), value)
    if type(value) is np.ndarray:
        return Operand(ARRAY, _array_values(function, role, value, "an array"), value)
    if isinstance(value, np.generic):
        if not _numeric(value.dtype):
            _refuse(function, role, f"a numpy {value.dtype} scalar")
        return Operand(NUMBER, float(value), value)
    if isinstance(value, numbers.Real):  # fractions.Fraction and the like
        return Operand(NUMBER, float(value), value)

    pd = _pandas()
    if pd is not None and isinstance(value, pd.Series):
        dtype = value.dtype
        if isinstance(dtype, np.dtype) and _numeric(dtype):
            return Operand(PANDAS, value.to_numpy(dtype=FLOAT), value)
        if _nullable(dtype):
            return Operand(PANDAS, value.to_numpy(dtype=FLOAT, na_value=np.nan), value, True)
        _refuse(function, role, f"a Series of {dtype}")
    if pd is not None and isinstance(value, pd.DataFrame):
        nullable = np.zeros(value.shape[1], dtype=bool)
        for j, (column, dtype) in enumerate(value.dtypes.items()):
            if _nullable(dtype):
                nullable[j] = True
            elif not (isinstance(dtype, np.dtype) and _numeric(dtype)):
                _refuse(function, role, f"a DataFrame whose column {column!r} is {dtype}")
        if nullable.any():
            return Operand(PANDAS, value.to_numpy(dtype=FLOAT, na_value=np.nan), value, nullable)
        return Operand(PANDAS, value.to_numpy(dtype=FLOAT), value, nullable)

    if isinstance(value, np.ma.MaskedArray):
        _refuse(function, role, "a masked array (fill it first: x.filled(np.nan))")
    if isinstance(value, np.ndarray):  # subclasses
        return Operand(ARRAY, _array_values(function, role, value, "an array"), value)
    if isinstance(value, (list, tuple)):
        kind = LIST if isinstance(value, list) else TUPLE
        return Operand(kind, _array_values(function, role, np.asarray(value), f"a {type(value).__name__}"), value)
    if value is None or isinstance(value, (str, bytes, complex)):
        _refuse(function, role, f"a {type(value).__name__}")
    array = np.asarray(value)  # range, array.array, memoryview, other array-likes
    if array.dtype == object and array.ndim == 0:
        _refuse(function, role, f"a {type(value).__name__}")
    return Operand(ARRAY, _array_values(function, role, array, f"a {type(value).__name__}"), value)


def _flat(array, shape, order):
    """`array` broadcast to `shape` as a contiguous one-dimensional float64
    view in `order`, copied only when it is not one already."""
    if array.shape != shape:
        array = np.broadcast_to(array, shape)
    return np.asarray(array, order=order).reshape(-1, order=order)


def _overlaps(operand, result):
    """Whether writing `result` would change `operand` before it is read:
    they share memory without being the very same column."""
    return np.may_share_memory(operand, result) and (
        operand.__array_interface__["data"][0] != result.__array_interface__["data"][0])


def compute(function, c_function, x, y, out, with_status):
    """`c_function` (the core's, for the caller's `function`) over float64 ndarrays x and y (y None, a float, or an
    ndarray), broadcast as numpy broadcasts them, into `out` if given.
    Returns (result, status or None) as ndarrays of the broadcast shape."""
    y_array = isinstance(y, np.ndarray)
    shape = np.broadcast_shapes(x.shape, y.shape) if y_array else x.shape
    if y_array and y.size == 1:
        y, y_array = float(y.reshape(-1)[0]), False  # one value for all: the column form with a scalar
    if out is not None and out.shape != shape:
        raise ValueError(f"kavwumod.{function}: out has shape {out.shape}, the result {shape}")

    # Work in the order of a contiguous out, else of x.
    guide = out if out is not None and (out.flags.c_contiguous or out.flags.f_contiguous) else x
    order = "F" if guide.shape == shape and guide.flags.f_contiguous and not guide.flags.c_contiguous else "C"
    xs = _flat(x, shape, order)
    ys = _flat(y, shape, order) if y_array else y

    direct = out is not None and out.flags[order + "_CONTIGUOUS"]
    result = out if direct else np.empty(shape, FLOAT, order=order)
    flat = result.reshape(-1, order=order)
    # The library may write over an operand only when it is the very same
    # memory; an out= that overlaps an operand otherwise goes through a copy.
    if direct and (_overlaps(xs, flat) or y_array and _overlaps(ys, flat)):
        result = np.empty(shape, FLOAT, order=order)
        flat = result.reshape(-1, order=order)

    status = np.empty(shape, STATUS, order=order) if with_status else None
    c_function.column(xs, ys, flat, None if status is None else status.reshape(-1, order=order))
    if out is not None and result is not out:
        out[...] = result
        result = out
    return result, status


def _check_out(function, out):
    if not isinstance(out, np.ndarray):
        raise TypeError(f"kavwumod.{function}: out must be a numpy array, not {type(out).__name__}")
    if out.dtype != FLOAT:
        raise TypeError(f"kavwumod.{function}: out must be a native float64 array, not {out.dtype}")
    if not out.flags.writeable:
        raise ValueError(f"kavwumod.{function}: out is read-only")


def _pandas_result(pd, like, values, nullable, dtype_is_status):
    """`values` as a pandas object shaped like `like`."""
    if isinstance(like, pd.Series):
        data = values
        if nullable and not dtype_is_status:
            data = pd.arrays.FloatingArray(values, np.isnan(values))
        return pd.Series(data, index=like.index, name=like.name, copy=False)
    frame = pd.DataFrame(values, index=like.index, columns=like.columns, copy=False)
    if not dtype_is_status:
        for j in np.flatnonzero(nullable):
            column = np.ascontiguousarray(values[:, j])
            frame.isetitem(j, pd.arrays.FloatingArray(column, np.isnan(column)))
    return frame


def _nested_tuple(values):
    return tuple(_nested_tuple(v) for v in values) if isinstance(values, list) else values


def _give(lead, values, nullable, is_status):
    """An ndarray of results (or of status codes) in the kind of `lead`."""
    if lead.kind == PANDAS:
        return _pandas_result(_pandas(), lead.source, values, nullable, is_status)
    if lead.kind == LIST:
        return values.tolist()
    if lead.kind == TUPLE:
        return _nested_tuple(values.tolist())
    return values[()] if values.ndim == 0 else values


def _lead(function, x, y):
    """The operand whose kind the result takes; two pandas operands must
    agree, since broadcasting ignores their labels."""
    if y is None or x.kind >= y.kind:
        lead = x
    else:
        lead = y
    if y is not None and x.kind == y.kind == PANDAS:
        a, b = x.source, y.source
        if type(a) is not type(b) or a.shape != b.shape or not a.index.equals(b.index) or (
                hasattr(a, "columns") and not a.columns.equals(b.columns)):
            raise ValueError(f"kavwumod.{function}: the two pandas operands differ in kind, shape or labels; "
                             "align them first, or pass the second as a numpy array to broadcast it")
    return lead


def _nullable_of(x, y, shape):
    """Which results are pandas' nullable values: those of a nullable operand."""
    flags = [np.broadcast_to(o.nullable, shape[1:]) for o in (x, y) if o is not None and o.kind == PANDAS]
    return np.logical_or.reduce(flags) if flags else False


def apply(function, c_function, x, y=None, *, role="y", out=None, status=False):
    """The public functions' common body: `function` is the name the caller
    used, `c_function` the core's function, `role` the second operand's name."""
    x = operand(function, "x", x)
    y = None if y is None else operand(function, role, y)
    if out is None and x.kind == NUMBER and (y is None or y.kind == NUMBER):
        result, code = c_function.value(x.values, None if y is None else y.values)
        return (result, Status(code)) if status else result

    if out is not None:
        _check_out(function, out)
    lead = _lead(function, x, y)
    xv = x.values if x.kind != NUMBER else np.asarray(x.values)
    result, codes = compute(function, c_function, xv, None if y is None else y.values, out, status)
    if lead.kind == PANDAS and result.shape != lead.source.shape:
        raise ValueError(f"kavwumod.{function}: the result has shape {result.shape}, "
                         f"the {type(lead.source).__name__} {lead.source.shape}")
    if out is not None:
        return (out, codes) if status else out
    nullable = _nullable_of(x, y, result.shape)
    given = _give(lead, result, nullable, False)
    return (given, _give(lead, codes, nullable, True)) if status else given
