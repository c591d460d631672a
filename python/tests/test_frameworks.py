"""Dask and xarray take the ufuncs as their own through __array_ufunc__: a
Dask array or DataFrame stays lazy and gives the same bits when computed;
an xarray DataArray keeps its coordinates and name (and, backed by Dask,
stays lazy). Statuses on Dask go through map_blocks and map_partitions.
Dask names a task by a token of its function: every function has a token of
its own, so that no function's results stand in for another's."""
import numpy as np
import pandas as pd
import pytest

import kavwumod
from support import FUNCTIONS, bits

da = pytest.importorskip("dask.array")
dd = pytest.importorskip("dask.dataframe")
xr = pytest.importorskip("xarray")
import dask  # noqa: E402

X = np.concatenate([np.arange(-50, 50) / 8 + 1e-13, [2.675, 1.005, np.nan, np.inf, -0.0]])


@pytest.fixture(autouse=True)
def synchronous():
    with dask.config.set(scheduler="synchronous"):
        yield


def test_dask_array_stays_lazy_and_gives_the_same_bits():
    lazy = da.from_array(X, chunks=17)
    result = kavwumod.round(lazy, 2)
    assert isinstance(result, da.Array) and result.chunks == lazy.chunks
    assert (bits(result.compute()) == bits(kavwumod.round(X, 2))).all()
    units = da.from_array(np.full(X.size, 0.05), chunks=31)  # other chunks: Dask aligns them
    assert (bits(kavwumod.mod(lazy, units).compute()) == bits(kavwumod.mod(X, 0.05))).all()


def test_statuses_on_dask_through_map_blocks():
    """Dask takes ufuncs of one output only (it gives NotImplemented for two):
    the companion goes block by block."""
    lazy = da.from_array(X, chunks=17)
    with pytest.raises(TypeError):
        kavwumod.sqrt_status(lazy)
    status = lazy.map_blocks(lambda block: kavwumod.sqrt_status(block)[1], dtype=np.int32)
    assert (status.compute() == kavwumod.sqrt_status(X)[1]).all()


def frame():
    return pd.DataFrame({"price": X, "units": np.resize([0.01, 0.05, 1.0], X.size)},
                        index=pd.RangeIndex(100, 100 + X.size, name="row"))


def test_dask_dataframe():
    df = frame()
    lazy = dd.from_pandas(df, npartitions=4)
    result = kavwumod.round_unit(lazy["price"], 0.01)
    assert isinstance(result, dd.Series)
    computed = result.compute()
    assert computed.index.equals(df.index) and computed.name == "price"
    assert (bits(computed.to_numpy()) == bits(kavwumod.round_unit(X, 0.01))).all()
    per_row = kavwumod.round_unit(lazy["price"], lazy["units"]).compute()
    assert (bits(per_row.to_numpy()) == bits(kavwumod.round_unit(X, df["units"].to_numpy()))).all()
    whole = kavwumod.floor(lazy).compute()
    assert whole.columns.equals(df.columns) and (bits(whole.to_numpy()) == bits(kavwumod.floor(df.to_numpy()))).all()
    status = lazy["price"].map_partitions(lambda s: kavwumod.sqrt_status(s)[1]).compute()
    assert status.index.equals(df.index) and (status.to_numpy() == kavwumod.sqrt_status(X)[1]).all()


def data_array(values):
    return xr.DataArray(values.reshape(5, -1), dims=("site", "time"),
                        coords={"site": list("abcde"), "time": np.arange(values.size // 5)}, name="price")


def test_xarray_keeps_coordinates_and_name():
    array = data_array(X)
    result = kavwumod.round_unit(array, 0.01)
    assert isinstance(result, xr.DataArray) and result.name == "price"
    assert result.coords["site"].values.tolist() == list("abcde") and result.dims == array.dims
    assert (bits(result.values) == bits(kavwumod.round_unit(X, 0.01)).reshape(5, -1)).all()
    assert (bits(kavwumod.round(array, 2).values) == bits(result.values)).all()
    value, status = kavwumod.sqrt_status(array)
    assert isinstance(status, xr.DataArray) and (status.values == kavwumod.sqrt_status(array.values)[1]).all()


def test_xarray_backed_by_dask_stays_lazy():
    array = data_array(X).chunk({"time": 7})
    result = kavwumod.floor(array)
    assert isinstance(result.data, da.Array) and result.chunks == array.chunks
    assert (bits(result.compute().values) == bits(kavwumod.floor(X)).reshape(5, -1)).all()


# --- Dask's tokens ------------------------------------------------------------

ONE_OPERAND = [f for f in FUNCTIONS if f.second is None]


def test_every_function_has_a_token_of_its_own():
    """Dask tokenizes a ufunc whose __name__ numpy also has (floor, ceil,
    sqrt, sign, ...) as None, so that such ufuncs shared one token."""
    names = sorted({f.name + s for f in FUNCTIONS for s in ("", "_status")} | {"round", "round_status"})
    tokens = {dask.base.tokenize(getattr(kavwumod, name)): name for name in names}
    assert len(tokens) == len(names), sorted(set(names) - set(tokens.values()))


def lazy_frame():
    return dd.from_pandas(pd.DataFrame({"a": X, "b": -X}), npartitions=3)


# Ways of applying a function whose tasks Dask names without the function's
# name: only its token tells two functions apart.
THROUGH = {
    "Series.map": lambda frame, f: frame["a"].map(f, meta=("a", "f8")),
    "Series.apply": lambda frame, f: frame["a"].apply(f, meta=("a", "f8")),
    "DataFrame.applymap": lambda frame, f: frame.applymap(f, meta=frame._meta),
    "DataFrame.apply(axis=1)": lambda frame, f: frame.apply(f, axis=1, meta=frame._meta),
}


@pytest.mark.parametrize("path", THROUGH)
def test_each_function_gives_its_own_results_through(path):
    frame = lazy_frame()
    lazy = [THROUGH[path](frame, f.ufunc) for f in ONE_OPERAND]
    for f, got in zip(ONE_OPERAND, dask.compute(*lazy)):
        want = f.ufunc(frame.compute() if path.startswith("DataFrame") else frame["a"].compute())
        assert (bits(got.to_numpy().reshape(-1)) == bits(want.to_numpy().reshape(-1))).all(), f.name


def test_floor_and_ceiling_computed_together():
    s = lazy_frame()["a"]
    lo, hi = dask.compute(s.map(kavwumod.floor, meta=("a", "f8")), s.map(kavwumod.ceil, meta=("a", "f8")))
    assert (bits(lo.to_numpy()) == bits(kavwumod.floor(X))).all()
    assert (bits(hi.to_numpy()) == bits(kavwumod.ceil(X))).all()
