"""Dask and xarray take the ufuncs as their own through __array_ufunc__: a
Dask array or DataFrame stays lazy and gives the same bits when computed;
an xarray DataArray keeps its coordinates and name (and, backed by Dask,
stays lazy). Statuses on Dask go through map_blocks and map_partitions."""
import numpy as np
import pandas as pd
import pytest

import kavwumod
from support import bits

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
    result = kavwumod.round(lazy, 0.01)
    assert isinstance(result, da.Array) and result.chunks == lazy.chunks
    assert (bits(result.compute()) == bits(kavwumod.round(X, 0.01))).all()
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
    result = kavwumod.round(lazy["price"], 0.01)
    assert isinstance(result, dd.Series)
    computed = result.compute()
    assert computed.index.equals(df.index) and computed.name == "price"
    assert (bits(computed.to_numpy()) == bits(kavwumod.round(X, 0.01))).all()
    per_row = kavwumod.round(lazy["price"], lazy["units"]).compute()
    assert (bits(per_row.to_numpy()) == bits(kavwumod.round(X, df["units"].to_numpy()))).all()
    whole = kavwumod.floor(lazy).compute()
    assert whole.columns.equals(df.columns) and (bits(whole.to_numpy()) == bits(kavwumod.floor(df.to_numpy()))).all()
    status = lazy["price"].map_partitions(lambda s: kavwumod.sqrt_status(s)[1]).compute()
    assert status.index.equals(df.index) and (status.to_numpy() == kavwumod.sqrt_status(X)[1]).all()


def data_array(values):
    return xr.DataArray(values.reshape(5, -1), dims=("site", "time"),
                        coords={"site": list("abcde"), "time": np.arange(values.size // 5)}, name="price")


def test_xarray_keeps_coordinates_and_name():
    array = data_array(X)
    result = kavwumod.round(array, 0.01)
    assert isinstance(result, xr.DataArray) and result.name == "price"
    assert result.coords["site"].values.tolist() == list("abcde") and result.dims == array.dims
    assert (bits(result.values) == bits(kavwumod.round(X, 0.01)).reshape(5, -1)).all()
    value, status = kavwumod.sqrt_status(array)
    assert isinstance(status, xr.DataArray) and (status.values == kavwumod.sqrt_status(array.values)[1]).all()


def test_xarray_backed_by_dask_stays_lazy():
    array = data_array(X).chunk({"time": 7})
    result = kavwumod.floor(array)
    assert isinstance(result.data, da.Array) and result.chunks == array.chunks
    assert (bits(result.compute().values) == bits(kavwumod.floor(X)).reshape(5, -1)).all()
