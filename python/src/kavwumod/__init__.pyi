# Types of the kavwumod package. Each function but round and round_status is
# a numpy ufunc: it takes anything numpy takes (numbers, sequences, arrays,
# pandas, Dask and xarray objects through __array_ufunc__) and numpy's
# keywords (out=, where=, ...). round and round_status are plain functions
# with numpy's signature round(a, decimals=0, out=None) over round_decimals.
import enum
from typing import Any, Literal, Protocol, overload

import numpy as np
import numpy.typing as npt

__version__: str

class Status(enum.IntEnum):
    OK = 0
    MISSING_OPERAND = 120833
    INVALID_ARGUMENT = 120836

def status_name(code: int) -> str: ...
def library_version() -> str: ...

class _Unary(np.ufunc):
    @property
    def nin(self) -> Literal[1]: ...
    @property
    def nout(self) -> Literal[1]: ...
    @overload
    def __call__(self, x: float, /, out: None = ..., **kwargs: Any) -> np.float64: ...
    @overload
    def __call__(self, x: npt.ArrayLike, /, out: Any = ..., **kwargs: Any) -> Any: ...

class _Binary(np.ufunc):
    @property
    def nin(self) -> Literal[2]: ...
    @property
    def nout(self) -> Literal[1]: ...
    @overload
    def __call__(self, x: float, y: float, /, out: None = ..., **kwargs: Any) -> np.float64: ...
    @overload
    def __call__(self, x: npt.ArrayLike, y: npt.ArrayLike, /, out: Any = ..., **kwargs: Any) -> Any: ...

class _UnaryStatus(np.ufunc):
    @property
    def nin(self) -> Literal[1]: ...
    @property
    def nout(self) -> Literal[2]: ...
    @overload
    def __call__(self, x: float, /, **kwargs: Any) -> tuple[np.float64, np.int32]: ...
    @overload
    def __call__(self, x: npt.ArrayLike, /, **kwargs: Any) -> tuple[Any, Any]: ...

class _BinaryStatus(np.ufunc):
    @property
    def nin(self) -> Literal[2]: ...
    @property
    def nout(self) -> Literal[2]: ...
    @overload
    def __call__(self, x: float, y: float, /, **kwargs: Any) -> tuple[np.float64, np.int32]: ...
    @overload
    def __call__(self, x: npt.ArrayLike, y: npt.ArrayLike, /, **kwargs: Any) -> tuple[Any, Any]: ...

abs: _Unary
abs_status: _UnaryStatus
ceil: _Unary
ceil_status: _UnaryStatus
floor: _Unary
floor_status: _UnaryStatus
snap: _Unary
snap_status: _UnaryStatus
int_part: _Unary
int_part_status: _UnaryStatus
mod: _Binary
mod_status: _BinaryStatus
recip: _Unary
recip_status: _UnaryStatus
@overload
def round(x: float, decimals: int = ..., out: None = ..., **kwargs: Any) -> np.float64: ...
@overload
def round(x: npt.ArrayLike, decimals: Any = ..., out: Any = ..., **kwargs: Any) -> Any: ...
@overload
def round_status(x: float, decimals: int = ..., out: None = ..., **kwargs: Any) -> tuple[np.float64, np.int32]: ...
@overload
def round_status(x: npt.ArrayLike, decimals: Any = ..., out: Any = ..., **kwargs: Any) -> tuple[Any, Any]: ...

round_unit: _Binary
round_unit_status: _BinaryStatus
round_decimals: _Binary
round_decimals_status: _BinaryStatus
sign: _Unary
sign_status: _UnaryStatus
sqrt: _Unary
sqrt_status: _UnaryStatus
trunc_len: _Binary
trunc_len_status: _BinaryStatus
